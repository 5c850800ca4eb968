#include <new>

#include "driver/cli.h"

int main(int argc, char** argv) {
  nibl::Outcome outcome;
  try {
    outcome = nibl::RunCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    // Whatever the passes could not report themselves.
    outcome.kind = nibl::Outcome::kNoMemory;
  }
  nibl::EndRun(outcome);
}
