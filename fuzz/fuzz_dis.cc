// Takes any bytes as a file to read back, through both readers and the
// one that tells them apart: whatever a reader accepts must go back to a
// source that nibl assembles, without a message, to files that the same
// reader reads as the same image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "disasm/disasm.h"
#include "driver/driver.h"
#include "object/image_files.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckRoundTrip(const nibl::ImageRead& read) {
  if (!read.ok) return;
  for (uint8_t nibble : read.image) Check(nibble < 16);
  std::string text = nibl::Disassemble(read.image, "fuzz", read.kind);
  nibl::Assembly run = nibl::AssembleInMemory(text, "fuzz.asm");
  Check(run.status == 0 && run.messages.empty());
  nibl::ImageRead dump = nibl::ReadDumpFile(run.dump);
  nibl::ImageRead simulator = nibl::ReadSimulatorFile(run.simulator);
  Check(dump.ok && dump.image == read.image);
  Check(simulator.ok && simulator.image == read.image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nibl::ImageRead dump = nibl::ReadDumpFile(bytes);
  nibl::ImageRead simulator = nibl::ReadSimulatorFile(bytes);
  nibl::ImageRead either = nibl::ReadImageFile(bytes);
  // A refusal always says why; the file of either kind is the one that
  // its own reader takes.
  for (const nibl::ImageRead* read : {&dump, &simulator, &either}) {
    Check(read->ok == read->error.empty());
  }
  if (either.ok) {
    const nibl::ImageRead& own =
        either.kind == nibl::ImageKind::kDump ? dump : simulator;
    Check(own.ok && own.image == either.image);
  }
  CheckRoundTrip(dump);
  CheckRoundTrip(simulator);
  return 0;
}
