// The command line: a run over a source file, its output files, and the
// end of the process.
#ifndef NIBL_DRIVER_CLI_H_
#define NIBL_DRIVER_CLI_H_

#include "driver/driver.h"

namespace nibl {

// The whole run as the command line asks for it; how it ended. Nothing of
// an earlier call's command line is kept, but the modules' state is:
// a caller that runs it again in one process resets them first.
Outcome RunCommandLine(int argc, char** argv);

// Writes the outcome's message, and after a failed run that asked for -s
// removes the simulator file an earlier run left; the exit status. The
// process goes on, as a test or a fuzz target needs.
int FinishRun(const Outcome& outcome, Sink* messages);

// FinishRun with the messages on standard error, then the end of the
// process with its status.
[[noreturn]] void EndRun(const Outcome& outcome);

}  // namespace nibl

#endif  // NIBL_DRIVER_CLI_H_
