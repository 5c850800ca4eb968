// The driver: the command line, the output names, the two passes and how a
// run ends. Nothing here ends the process or touches an output file: the
// command line (cli.h) does that with what the passes return.
#ifndef NIBL_DRIVER_DRIVER_H_
#define NIBL_DRIVER_DRIVER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/assembler.h"
#include "object/sink.h"

namespace nibl {

struct CommandLine {
  bool dump = false;       // -d
  bool simulator = false;  // -s
  const char* source = nullptr;
};

// Scans the arguments after the program's name; false when the run must end
// with the usage text.
bool ParseCommandLine(int argc, char** argv, CommandLine* command_line);
// The source name less its extension: only the last path component is
// searched for a "." at its index 1 or later.
std::string BaseName(std::string_view source);

// 1 or 2 while a pass runs.
int32_t GetPass();
void SetPass(int32_t pass);
const char* GetSourceName();
void SetSourceName(const char* name);
const char* GetProgramName();

// How a run ended. Every kind but kClean ends it with status 1.
struct Outcome {
  enum Kind {
    kClean,
    kUsage,           // no source name, or an unknown option letter
    kSourceIsOutput,  // `name` is an output name that is the source itself
    // `name` is an output name that the system takes for a device, for a
    // stream of another file, or for another file's short name
    kOutputIsDevice,
    kOutputIsStream,
    kOutputIsShortName,
    kFileError,       // `name` could not be opened, read, created or replaced
    kNoImage,         // no memory for the image
    kNoMemory,        // the pass could not go on at `line` of the source `name`
    kLineErrors,      // reported line by line as the passes found them
    kListingFailed,   // the listing could not be written
    kDumpFailed,      // writing the dump file failed
    kSimulatorFailed  // writing the simulator file failed
  };
  Outcome() = default;
  Outcome(Kind kind, std::string name = {}, int error = 0, int32_t line = 0)
      : kind(kind), name(std::move(name)), error(error), line(line) {}

  Kind kind = kClean;
  std::string name;
  int error = 0;  // the errno of a file error or a failed listing
  int32_t line = 0;
};

// Writes the message that a run ends with: nothing for a clean run or for
// line errors, which were reported as they were found. It takes no memory,
// so that it can report memory running out.
void WriteFailureMessage(const Outcome& outcome, Sink* messages);

// Where the passes read the source from.
class SourceFeed {
 public:
  virtual ~SourceFeed() = default;
  // Attaches the reader to the source at the start of a pass; kClean, or
  // why the source cannot be read.
  virtual Outcome Attach(int32_t pass) = 0;
  // Ends the pass: the errno of a read that failed during it, or 0.
  virtual int Detach() = 0;
};

// Source bytes held in memory; the same bytes for both passes.
class TextFeed : public SourceFeed {
 public:
  explicit TextFeed(std::string_view text) : text_(text) {}
  Outcome Attach(int32_t pass) override;
  int Detach() override { return 0; }

 private:
  std::string_view text_;
};

// Runs one pass over the source that the reader is attached to and returns
// its line-error count; the listing goes to the sink, none in pass 1.
int RunPass(int32_t pass, Sink* listing);
// Pass 1, then pass 2 over a source that pass 1 accepted. Line errors go to
// the message sink set in the assembler; pass 2 lists to `listing`.
Outcome RunPasses(SourceFeed* feed, Sink* listing);

// Everything one run produces, for a caller that holds the source in
// memory: the same bytes as the command line would print and write.
struct Assembly {
  int status = 1;
  std::string listing;
  // The lines that standard error would show, the final message included.
  std::string messages;
  // The two files' contents, after a clean run only.
  std::string dump;
  std::string simulator;
  std::vector<LineError> errors;
  std::vector<ListedLine> listed;  // pass 2's listing, line by line
};
// A whole run over the bytes, as `nibl -ds` would assemble a file of that
// name. Every module is reset first, and no state is carried over between
// calls but the image and labels of the last run, for a caller to look at.
Assembly AssembleInMemory(std::string_view text, const std::string& name);
// The same run watched by an observer, which sees it from the reset on;
// without `keep_listing` the listing is made and dropped, line by line.
class PassObserver;
Assembly AssembleInMemory(std::string_view text, const std::string& name,
                          PassObserver* observer, bool keep_listing);

// Puts every module back as at the start of the process.
void ResetAll();

}  // namespace nibl

#endif  // NIBL_DRIVER_DRIVER_H_
