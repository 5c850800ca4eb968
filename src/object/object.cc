#include "object/object.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "source/errors.h"
#include "source/source.h"

namespace nibl {
namespace {

struct ObjectState {
  std::unique_ptr<uint8_t[]> image;
  int32_t location = 0;
  bool emitted = false;
};

ObjectState object;

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kListingColumn = 12;
constexpr int kNibblesPerLine = 4;
static_assert(3 + 2 * kNibblesPerLine < kListingColumn);
// A longer source line is written after its hex part instead of copied
// behind it, so a line of any length costs no second copy.
constexpr size_t kCopiedLineText = 4096;
// The lines after the first of a statement that stores the whole image.
constexpr size_t kContinuationLine = 3 + 2 * kNibblesPerLine + 1;
constexpr size_t kContinuationBytes =
    (OBJECT_SIZE / kNibblesPerLine) * kContinuationLine;

}  // namespace

int InitObject() {
  if (!object.image) {
    object.image.reset(new (std::nothrow) uint8_t[OBJECT_SIZE]);
    if (!object.image) return 0;
  }
  for (int32_t i = 0; i < OBJECT_SIZE; ++i) object.image[i] = FILL_VALUE;
  object.location = 0;
  return 1;
}

void ResetObject() { object = ObjectState{}; }

int PutNibble(int32_t value) {
  if (object.location + 1 > OBJECT_SIZE) return ERR_TOO_MANY;
  object.image[object.location++] = static_cast<uint8_t>(value);
  object.emitted = true;
  return ERR_NONE;
}

int PutAddress(int32_t value) {
  if (object.location + 2 > OBJECT_SIZE) return ERR_TOO_MANY;
  object.image[object.location++] = static_cast<uint8_t>((value >> 4) & 15);
  object.image[object.location++] = static_cast<uint8_t>(value & 15);
  object.emitted = true;
  return ERR_NONE;
}

int GetNibble(int32_t address) {
  if (static_cast<uint32_t>(address) >= static_cast<uint32_t>(OBJECT_SIZE) ||
      !object.image) {
    return 0;
  }
  return object.image[address] & 15;
}

int32_t GetLocation() { return object.location; }

int SetLocation(int32_t address) {
  // The counter can be set to 0..95 only, although stores may bring it to 96.
  if (static_cast<uint32_t>(address) >= static_cast<uint32_t>(OBJECT_SIZE)) {
    return ERR_TOO_MANY;
  }
  object.location = address;
  return ERR_NONE;
}

int ReserveObject(int32_t count) {
  if (static_cast<int64_t>(object.location) + count > OBJECT_SIZE) {
    return ERR_TOO_MANY;
  }
  object.location += count;
  return ERR_NONE;
}

void ClearEmitted() { object.emitted = false; }

bool HasEmitted() { return object.emitted; }

namespace {

// The nibbles from `address` on, each with a space after it.
char* AppendNibbles(char* at, int32_t address, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    *at++ = kHexDigits[GetNibble(address + i)];
    *at++ = ' ';
  }
  return at;
}

}  // namespace

void ListLine(int32_t start_address, Sink* listing) {
  if (listing == nullptr) return;
  std::string_view text = GetLineText();
  int32_t count = object.emitted ? object.location - start_address : 0;
  if (object.emitted && count <= 0) return;
  // Built in one array and handed on in one write: a call per piece would
  // cost more than the copy.
  char out[kListingColumn + kCopiedLineText + kContinuationBytes];
  char* at = out;
  int32_t address = start_address;
  if (count == 0) {
    std::memset(at, ' ', kListingColumn);
    at += kListingColumn;
  } else {
    int32_t k = count < kNibblesPerLine ? count : kNibblesPerLine;
    *at++ = kHexDigits[(start_address >> 4) & 15];
    *at++ = kHexDigits[start_address & 15];
    *at++ = ':';
    at = AppendNibbles(at, address, k);
    // Four nibbles leave room for the one space before the text.
    std::memset(at, ' ', out + kListingColumn - at);
    at = out + kListingColumn;
    address += k;
    count -= k;
  }
  if (text.size() <= kCopiedLineText) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  } else {
    listing->Write({out, static_cast<size_t>(at - out)});
    listing->Write(text);
    at = out;
  }
  while (count > 0) {
    // A statement stores 96 nibbles at most, which the array holds; only a
    // start far below the counter, as no pass gives, would need more.
    if (static_cast<size_t>(out + sizeof out - at) < kContinuationLine) {
      listing->Write({out, static_cast<size_t>(at - out)});
      at = out;
    }
    int32_t k = count < kNibblesPerLine ? count : kNibblesPerLine;
    std::memset(at, ' ', 3);
    at = AppendNibbles(at + 3, address, k);
    *at++ = '\n';
    address += k;
    count -= k;
  }
  if (at != out) listing->Write({out, static_cast<size_t>(at - out)});
}

namespace {

// Both files are built in a buffer of their exact size, so that writing
// them needs no memory that could run out.
void FormatDump(char* out) {
  char* at = out;
  for (int32_t i = 0; i < OBJECT_SIZE; ++i) {
    if (i % 16 == 0) {
      *at++ = kHexDigits[i >> 4];
      *at++ = kHexDigits[i & 15];
      *at++ = ':';
    }
    *at++ = ' ';
    *at++ = kHexDigits[GetNibble(i)];
    if (i % 16 == 15) {
      *at++ = '\r';
      *at++ = '\n';
    }
  }
}

char* Append(char* at, std::string_view text) {
  return std::copy(text.begin(), text.end(), at);
}

void FormatSimulator(char* out) {
  char* at = Append(out, "<?xml version=\"1.0\"?>\r\n");
  at = Append(at,
              "<ArrayOfString"
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n");
  for (int32_t i = 0; i < OBJECT_SIZE; ++i) {
    at = Append(at, "  <string>");
    *at++ = kHexDigits[GetNibble(i)];
    at = Append(at, "</string>\r\n");
  }
  Append(at, "</ArrayOfString>\r\n");
}

int WriteAll(std::FILE* file, const char* text, size_t size) {
  if (std::fwrite(text, 1, size, file) != size) return 0;
  if (std::fflush(file) != 0 || std::ferror(file)) return 0;
  return 1;
}

}  // namespace

std::string DumpText() {
  char text[DUMP_SIZE];
  FormatDump(text);
  return std::string(text, sizeof text);
}

std::string SimulatorText() {
  char text[SIMULATOR_SIZE];
  FormatSimulator(text);
  return std::string(text, sizeof text);
}

int DumpObject(std::FILE* file) {
  char text[DUMP_SIZE];
  FormatDump(text);
  return WriteAll(file, text, sizeof text);
}

int WriteObject(std::FILE* file) {
  char text[SIMULATOR_SIZE];
  FormatSimulator(text);
  return WriteAll(file, text, sizeof text);
}

}  // namespace nibl
