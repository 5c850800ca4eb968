// The object image: 96 nibbles of program memory, the location counter and
// the emitted flag, and the three ways of showing the image: listing lines,
// the dump file and the simulator file.
#ifndef NIBL_OBJECT_OBJECT_H_
#define NIBL_OBJECT_OBJECT_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "object/sink.h"

namespace nibl {

inline constexpr int32_t OBJECT_SIZE = 96;
inline constexpr uint8_t FILL_VALUE = 0x0F;

// Fills the image and sets the location counter to 0; 0 when the image
// cannot be allocated, 1 otherwise.
int InitObject();
// Drops the image and clears all state, for tests and the fuzz target.
void ResetObject();

int PutNibble(int32_t value);
int PutAddress(int32_t value);
int GetNibble(int32_t address);
int32_t GetLocation();
int SetLocation(int32_t address);
int ReserveObject(int32_t count);
void ClearEmitted();
bool HasEmitted();

// Prints the listing lines of the statement that began at start_address;
// prints nothing without a listing.
void ListLine(int32_t start_address, Sink* listing);

inline constexpr size_t DUMP_SIZE = 222;
inline constexpr size_t SIMULATOR_SIZE = 2269;
// The dump file and the simulator file as text.
std::string DumpText();
std::string SimulatorText();
// Write the dump or simulator file to an open binary stream and flush it;
// 1 on success, 0 when a write fails. They take no memory of their own.
int DumpObject(std::FILE* file);
int WriteObject(std::FILE* file);

}  // namespace nibl

#endif  // NIBL_OBJECT_OBJECT_H_
