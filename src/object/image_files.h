// Reading the two files that nibl writes back into an image: the dump file
// and the simulator file, each told from the other by its content. They sit
// beside their writers (object.h), whose formats they read, and take
// nothing from the system, so every build reads a file the same way.
//
// The dump file is read as nibl writes it: six lines of an address, a colon
// and sixteen pairs of a space and a lower-case digit; a line may also end
// in a bare line feed, and the last one in nothing. The simulator file is
// read as the one document that nibl writes, in any layout an XML tool may
// give it: an XML declaration of any valid form or none, a UTF-8 byte-order
// mark, any whitespace and comments between the elements, attributes of any
// kind on the root. The reader is no XML parser: it refuses whatever else
// XML allows (a DOCTYPE, entity and character references beyond the five
// predefined entities, CDATA, processing instructions), as well as a second
// root, any other element, text outside the strings, a string that is not
// one hexadecimal digit, and a count of strings other than 96.
#ifndef NIBL_OBJECT_IMAGE_FILES_H_
#define NIBL_OBJECT_IMAGE_FILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "object/object.h"

namespace nibl {

// The 96 nibbles of a program, each 0 to 15.
using Image = std::array<uint8_t, OBJECT_SIZE>;

enum class ImageKind { kDump, kSimulator };
// "dump file" or "simulator file".
const char* ImageKindName(ImageKind kind);

// Both files are a few kilobytes at most (222 and 2269 bytes as nibl
// writes them); anything larger is refused before it is read.
inline constexpr size_t IMAGE_FILE_LIMIT = 64 * 1024;

struct ImageRead {
  bool ok = false;
  ImageKind kind = ImageKind::kDump;
  Image image{};
  // When not ok: what is wrong, and where, as "Line 3, column 7: ...".
  std::string error;
};

// Either file, its kind told by its first bytes.
ImageRead ReadImageFile(std::string_view bytes);
// Whether the bytes begin as one of the two files does, by the test that
// ReadImageFile tells them apart with (a simulator file in UTF-16 counts,
// which it refuses), whatever their size. A refusal of such bytes is of a
// damaged file of that kind; any other bytes are neither kind at all.
bool BeginsAsImageFile(std::string_view bytes);
// One kind only, whatever the bytes begin with.
ImageRead ReadDumpFile(std::string_view bytes);
ImageRead ReadSimulatorFile(std::string_view bytes);

}  // namespace nibl

#endif  // NIBL_OBJECT_IMAGE_FILES_H_
