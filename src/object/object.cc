#include "object/object.h"

#include <algorithm>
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
  std::string line;  // one listing line, reused so listing allocates nothing
};

ObjectState object;

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kListingColumn = 12;
constexpr int kNibblesPerLine = 4;
// A longer source line is written after its hex part instead of copied
// behind it, so a line of any length costs no second copy.
constexpr size_t kCopiedLineText = 4096;

void AppendHex2(std::string* out, int32_t value) {
  out->push_back(kHexDigits[(value >> 4) & 15]);
  out->push_back(kHexDigits[value & 15]);
}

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

void ListLine(int32_t start_address, Sink* listing) {
  if (listing == nullptr) return;
  std::string& out = object.line;
  std::string_view text = GetLineText();
  bool copy = text.size() <= kCopiedLineText;
  out.clear();
  if (!object.emitted) {
    out.append(kListingColumn, ' ');
    if (copy) out.append(text);
    listing->Write(out);
    if (!copy) listing->Write(text);
    return;
  }
  int32_t count = object.location - start_address;
  int32_t address = start_address;
  bool first = true;
  while (count > 0) {
    size_t line_start = out.size();
    if (first) {
      AppendHex2(&out, start_address);
      out.push_back(':');
    } else {
      out.append("   ");
    }
    int32_t k = count < kNibblesPerLine ? count : kNibblesPerLine;
    for (int32_t i = 0; i < k; ++i) {
      out.push_back(kHexDigits[GetNibble(address++)]);
      out.push_back(' ');
    }
    if (first) {
      int width = kListingColumn - static_cast<int>(out.size() - line_start);
      out.append(width > 1 ? width : 1, ' ');
      if (copy) {
        out.append(text);
      } else {
        listing->Write(out);
        listing->Write(text);
        out.clear();
      }
      first = false;
    } else {
      out.push_back('\n');
    }
    count -= k;
  }
  if (!out.empty()) listing->Write(out);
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
