#include "service/format.h"

namespace nibl {

// Lays nothing out yet: no edits, so nothing changes.
std::vector<Edit> Format(const Analysis&, const FormatOptions&, Span) {
  return {};
}

}  // namespace nibl
