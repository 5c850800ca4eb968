// The language service's answers as JSON, for the page. The same code is
// built into the browser module and into a native program, and the page's
// tests compare the two. Offsets are byte offsets into the document's
// text as the page sent it (UTF-8), ends excluded.
#ifndef NIBL_WEB_SERVICE_JSON_H_
#define NIBL_WEB_SERVICE_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "service/analysis.h"

namespace nibl {

// Everything one analysis holds that the page shows: line errors with
// their spans, messages and explanations; lines with their addresses,
// listing hints and listed state; labels with their values and uses;
// tokens as [begin, end, part] triples. Parts are numbered as TokenKind.
std::string AnalysisJson(const Analysis& analysis);

// One question about the document at `offset`:
//   hover, definition, references, highlights, prepareRename, complete,
//   signature  - at the offset;
//   rename     - the new name in `argument`;
//   symbols    - of the whole document;
//   diagnostics - the analysis's diagnostics alone, as AnalysisJson
//                writes them;
//   format     - `argument` is "TAB_SIZE spaces|tabs BEGIN END", the range
//                in bytes.
// An unknown question gives {"error": "..."}.
std::string QueryJson(const Analysis& analysis, std::string_view query,
                      uint32_t offset, std::string_view argument);

}  // namespace nibl

#endif  // NIBL_WEB_SERVICE_JSON_H_
