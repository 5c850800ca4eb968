// The driver: the command line, the output names, the two passes, the
// output files and every fatal exit.
#ifndef NIBL_DRIVER_DRIVER_H_
#define NIBL_DRIVER_DRIVER_H_

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// Runs one pass over an open source and returns its line-error count. The
// listing goes to the stream given, none in pass 1.
int RunPass(int32_t pass, std::FILE* source, std::FILE* listing);

// How the two passes ended, and the errno of a failed open or read.
struct PassesResult {
  enum Outcome { kClean, kOpenFailed, kReadFailed, kLineErrors };
  Outcome outcome;
  int error;
};
// Pass 1, then pass 2 over a source that pass 1 accepted, each on a file
// that open_source opens anew (null when it cannot) and that is closed
// here. Pass 2 lists to the stream given.
PassesResult RunPasses(std::FILE* (*open_source)(void* context), void* context,
                       std::FILE* listing);

// Writes an output file whole or not at all: into a temporary file in the
// same directory, renamed over the name only when every write succeeded.
// Returns 0 on success, -1 when the writer failed, or the errno of a create
// or rename that failed.
int WriteOutputFile(const std::string& name, int (*writer)(std::FILE*));

// The fatal exits. None of them returns.
[[noreturn]] void ExitFailure();
[[noreturn]] void Usage();
[[noreturn]] void FatalMessage(const char* text);
[[noreturn]] void FatalFileError(const char* name, int error = errno);

// The whole run; ends the process.
[[noreturn]] void Main(int argc, char** argv);

// Clears the driver's state, for tests and the fuzz target.
void ResetDriver();

}  // namespace nibl

#endif  // NIBL_DRIVER_DRIVER_H_
