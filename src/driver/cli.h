// The command line: a run over a source file, its output files, and the
// end of the process.
#ifndef NIBL_DRIVER_CLI_H_
#define NIBL_DRIVER_CLI_H_

#include "driver/driver.h"

namespace nibl {

// The whole run as the command line asks for it; how it ended.
Outcome RunCommandLine(int argc, char** argv);

// Prints the outcome's message and ends the process with its status.
[[noreturn]] void EndRun(const Outcome& outcome);

// Removes the simulator file of a failed run when -s was given, then ends
// the process with status 1.
[[noreturn]] void ExitFailure();

}  // namespace nibl

#endif  // NIBL_DRIVER_CLI_H_
