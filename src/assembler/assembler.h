// The statement loop: assembles one pass over the source, line by line, and
// turns every failure on a line into one line error.
#ifndef NIBL_ASSEMBLER_ASSEMBLER_H_
#define NIBL_ASSEMBLER_ASSEMBLER_H_

#include <cstdio>

namespace nibl {

// Assembles one pass and returns the number of line errors it reported.
// Lines are listed to the stream given; pass 1 gives none.
int AssembleSource(std::FILE* listing);
// Prints one line error for the current line and drops the rest of it.
void ReportError(int code);
// The message of an error code; "Unknown error" outside 1..8.
const char* ErrorMessage(int code);
// Where line errors go: standard error unless a caller such as the fuzz
// target sends them elsewhere.
void SetMessageStream(std::FILE* stream);

}  // namespace nibl

#endif  // NIBL_ASSEMBLER_ASSEMBLER_H_
