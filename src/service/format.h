// Lays source lines out as the examples are: a label at the start of the
// line, the mnemonic or directive at column 8, its operand at column 16
// and a comment at column 32, each further right where what comes before
// it is longer. Only blanks change, never a token, and a line whose
// tokens the passes did not all read (one with a line error in pass 1,
// one after the end of the source) is left as it is: what assembles, and
// every message, stays the same.
#ifndef NIBL_SERVICE_FORMAT_H_
#define NIBL_SERVICE_FORMAT_H_

#include <cstdint>
#include <vector>

#include "service/analysis.h"
#include "service/queries.h"

namespace nibl {

struct FormatOptions {
  uint32_t tab_size = 8;       // columns a tab advances to the next multiple of
  bool insert_spaces = true;   // false: blanks are tabs, then spaces
};

// Edits for the lines that `range` touches, in the order of the text; one
// per line that changes, each replacing the line's text (its line end
// kept). The whole document when the range spans it.
std::vector<Edit> Format(const Analysis& analysis,
                         const FormatOptions& options, Span range);

}  // namespace nibl

#endif  // NIBL_SERVICE_FORMAT_H_
