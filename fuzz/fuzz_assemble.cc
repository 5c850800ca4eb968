// Takes any bytes as a source file and assembles them as the program does:
// both passes, the listing and the two output files' contents, all in
// memory through the same entry point as the web page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nibl::Assembly run = nibl::AssembleInMemory(text, "fuzz.asm");
  // A clean run writes both files whole; a failed one writes neither.
  if ((run.status == 0) != (run.dump.size() == 222) ||
      (run.status == 0) != (run.simulator.size() == 2269) ||
      (run.status == 0) != run.messages.empty()) {
    __builtin_trap();
  }
  return 0;
}
