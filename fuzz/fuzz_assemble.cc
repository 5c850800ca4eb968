// Takes any bytes as a source file and assembles them as the program does:
// both passes, the listing (to a sink) and the two output files' contents.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "assembler/assembler.h"
#include "assembler/labels.h"
#include "driver/driver.h"
#include "object/object.h"
#include "source/source.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

std::FILE* OpenInput(void* context) {
  const Input& input = *static_cast<const Input*>(context);
  // An empty buffer cannot be opened as a memory stream.
  if (input.size == 0) return std::fopen("/dev/null", "r");
  return ::fmemopen(const_cast<uint8_t*>(input.data), input.size, "r");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  nibl::ResetDriver();
  nibl::ResetSource();
  nibl::ResetObject();
  nibl::ResetLabels();
  nibl::SetSourceName("fuzz.asm");
  nibl::SetMessageStream(sink);
  Input input{data, size};
  nibl::PassesResult result = nibl::RunPasses(OpenInput, &input, sink);
  if (result.outcome == nibl::PassesResult::kClean) {
    nibl::DumpText();
    nibl::SimulatorText();
  }
  return 0;
}
