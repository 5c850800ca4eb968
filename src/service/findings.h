// What an editor shows of a document, from its one analysis: the line
// errors, what the provisional run found beyond them, the messages that
// are no line's, and the service's own hints. Each carries the name of its
// entry in the error reference, its words and its fixes. The command
// line's messages stay as they are; these are an editor's.
#ifndef NIBL_SERVICE_FINDINGS_H_
#define NIBL_SERVICE_FINDINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "service/analysis.h"

namespace nibl {

struct Finding {
  // As the protocol numbers them.
  enum Severity : uint8_t { kError = 1, kWarning = 2, kInformation = 3, kHint = 4 };
  Severity severity = kError;
  const char* name = "";  // "syntax-error", "unused-label"
  Span span;
  // nibl's own message without the place, which the editor shows:
  // "Syntax error.", "Label not defined. (provisional, until line 3 is
  // fixed)", "No line names `x`."
  std::string message;
  std::string explanation;  // may be empty
  std::vector<Related> related;
  std::vector<Fix> fixes;
  bool unnecessary = false;  // a label no line names: shown faded
  bool provisional = false;
};

std::vector<Finding> Findings(const Analysis& analysis);

// "(provisional, until line 3 is fixed)": what a provisional finding and
// the nibbles of the provisional run wait for.
std::string ProvisionalNote(const Analysis& analysis);

}  // namespace nibl

#endif  // NIBL_SERVICE_FINDINGS_H_
