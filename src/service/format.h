// Lays source lines out as the examples are: a label (with its colon) at
// the start of the line, the mnemonic or directive at column 8, its operand
// at column 16 and a comment after code at column 32, each further right
// where what comes before it is longer. A comment alone on its line keeps
// its column. Only blanks change, never a token: an operand keeps its inner
// blanks, a comment all but its trailing ones. What assembles, and every
// message, stays the same, so a line is left exactly as it is whenever that
// is not certain: a line with a line error in pass 1 (the rest of it was
// never read), a line after the end of the source, a line holding a byte
// that no statement takes (a NUL, a stray CR, a form feed, a byte above 7Fh
// outside a comment) or any control byte but the tab, and a last line
// without a line end that holds only blanks (emptied, it would be no line
// of the listing). A line with an error found in pass 2 was read whole in
// pass 1 and is laid out like any other.
#ifndef NIBL_SERVICE_FORMAT_H_
#define NIBL_SERVICE_FORMAT_H_

#include <cstdint>
#include <vector>

#include "service/analysis.h"
#include "service/queries.h"

namespace nibl {

struct FormatOptions {
  // Columns a tab advances to the next multiple of, in the source as in
  // what is written; 0 is taken as 8.
  uint32_t tab_size = 8;
  // False: blanks are tabs up to the column, then spaces where a tab would
  // go past it; where a field is too long, the next tab stop.
  bool insert_spaces = true;
};

// Edits for the lines that `range` touches, in the order of the text; one
// per line that changes, each replacing the line's text (its line end
// kept). A range that ends at the very start of a line, as a selection of
// whole lines does, leaves that line out; an empty range is the line it
// stands on. The whole document when the range spans it.
std::vector<Edit> Format(const Analysis& analysis,
                         const FormatOptions& options, Span range);

// False when the run stopped short of what its lines show (memory ran out,
// or the text was too large to hold): Format then leaves every line as it
// is, though they may not be laid out, and a caller that says whether a
// text is laid out cannot tell.
bool RanToItsLines(const Analysis& analysis);

}  // namespace nibl

#endif  // NIBL_SERVICE_FORMAT_H_
