// The statement loop: assembles one pass over the source, line by line, and
// turns every failure on a line into one line error.
#ifndef NIBL_ASSEMBLER_ASSEMBLER_H_
#define NIBL_ASSEMBLER_ASSEMBLER_H_

#include <cstdint>
#include <vector>

#include "object/sink.h"

namespace nibl {

// A line error as data, beside its message.
struct LineError {
  int32_t pass;
  int32_t line;
  int code;

  bool operator==(const LineError&) const = default;
};

// A line of pass 2's listing: the source line, its start address and the
// number of nibbles it stored.
struct ListedLine {
  int32_t line;
  int32_t address;
  int32_t count;

  bool operator==(const ListedLine&) const = default;
};

// Assembles one pass and returns the number of line errors it reported.
// Lines are listed to the sink given; pass 1 gives none.
int AssembleSource(Sink* listing);
// Prints one line error for the current line and drops the rest of it.
void ReportError(int code);
// The message of an error code; "Unknown error" outside 1..8.
const char* ErrorMessage(int code);
// Where line errors go: standard error unless a caller sends them elsewhere.
void SetMessageSink(Sink* messages);
// Lists that the line errors and pass 2's listed lines are also kept in as
// data, or none.
void SetRecords(std::vector<LineError>* errors,
                std::vector<ListedLine>* listed);
// Forgets the sinks, for a new run.
void ResetAssembler();

}  // namespace nibl

#endif  // NIBL_ASSEMBLER_ASSEMBLER_H_
