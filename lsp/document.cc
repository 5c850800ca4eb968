#include "lsp/document.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace nibl::lsp {
namespace {

// True when a protocol line starts at the offset: after an LF, or after a
// CR that no LF follows.
bool IsLineStart(std::string_view text, size_t offset) {
  if (offset == 0) return true;
  char before = text[offset - 1];
  if (before == '\n') return true;
  return before == '\r' && (offset == text.size() || text[offset] != '\n');
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the character that starts at `at`: a lead byte and as many
// continuation bytes as it calls for. Any other byte (a stray continuation
// byte, a lead whose sequence is cut short, a byte that UTF-8 never has)
// is a character of its own, as a decoder's replacement character is.
uint32_t CharacterBytes(std::string_view text, uint32_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  uint32_t size = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  if (size == 1 || at + size > text.size()) return 1;
  for (uint32_t i = 1; i < size; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) return 1;
  }
  return size;
}

// Where the character that holds the byte at `offset` starts. A lead byte
// is never a continuation byte, so at most one sequence covers a byte, and
// its lead is at most three bytes back.
uint32_t CharacterStart(std::string_view text, uint32_t offset) {
  if (offset >= text.size()) return offset;
  for (uint32_t back = 1; back <= 3 && back <= offset; ++back) {
    unsigned char byte = static_cast<unsigned char>(text[offset - back]);
    if (!IsContinuation(byte)) {
      return CharacterBytes(text, offset - back) > back ? offset - back : offset;
    }
  }
  return offset;
}

// The offset moved out of the character it is inside of, if any: to the
// character's start, or past its end.
uint32_t Snap(std::string_view text, uint32_t offset, bool to_start) {
  uint32_t start = CharacterStart(text, offset);
  if (start == offset || to_start) return start;
  return start + CharacterBytes(text, start);
}

// Both offsets stand between characters.
uint32_t UnitsBetween(std::string_view text, uint32_t from, uint32_t to,
                      Encoding encoding) {
  if (encoding == Encoding::kUtf8) return to - from;
  uint32_t units = 0;
  while (from < to) {
    uint32_t size = CharacterBytes(text, from);
    units += size == 4 ? 2 : 1;  // past the first plane: a surrogate pair
    from += size;
  }
  return units;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void LineIndex::Build(std::string_view text) {
  starts_.assign(1, 0);
  if (text.empty()) return;  // its data may be null
  const char* data = text.data();
  const size_t size = text.size();
  if (std::memchr(data, '\r', size) == nullptr) {
    // The common case, found with the library's fast search.
    for (const char* at = data;
         (at = static_cast<const char*>(std::memchr(at, '\n', data + size - at))) != nullptr;) {
      ++at;
      starts_.push_back(static_cast<uint32_t>(at - data));
    }
    return;
  }
  for (size_t i = 0; i < size; ++i) {
    // In a CR LF pair the CR fails the test, because an LF follows it, and only the LF adds a
    // start: "a\r\nb\rc" gives 0, 3, 5.
    if ((data[i] == '\n' || data[i] == '\r') && IsLineStart(text, i + 1)) {
      starts_.push_back(static_cast<uint32_t>(i + 1));
    }
  }
}

// Takes the text after the edit, while `begin` and `end` are offsets in the old text and `size`
// counts the new bytes. Deleting the first LF of "a\nb\nc" (begin 1, end 2, size 0) turns 0, 2, 4
// into 0, 3: the start at 2 is dropped and 4 moves by -1.
void LineIndex::Replace(std::string_view text, uint32_t begin, uint32_t end,
                        uint32_t size) {
  // A start before `begin` has both its neighbours unchanged, and so has
  // one after `end`; those at `begin` up to the end of the new bytes are
  // looked at again.
  auto first = std::lower_bound(starts_.begin(), starts_.end(), begin);
  auto last = std::upper_bound(starts_.begin(), starts_.end(), end);
  std::vector<uint32_t> found;
  for (uint32_t p = std::max<uint32_t>(begin, 1); p <= begin + size; ++p) {
    if (IsLineStart(text, p)) found.push_back(p);
  }
  if (begin == 0 && first == starts_.begin()) ++first;  // 0 always starts one
  // Kept as an index because the erase and insert invalidate iterators.
  size_t at = static_cast<size_t>(first - starts_.begin());
  first = starts_.erase(first, std::max(first, last));
  starts_.insert(first, found.begin(), found.end());
  // Signed and 64 bits wide, since an edit that removes more than it adds moves later starts back.
  const int64_t shift = static_cast<int64_t>(size) - (static_cast<int64_t>(end) - begin);
  for (size_t i = at + found.size(); i < starts_.size(); ++i) {
    starts_[i] = static_cast<uint32_t>(starts_[i] + shift);
  }
}

uint32_t LineIndex::LineEnd(std::string_view text, uint32_t line) const {
  if (line + 1 >= starts_.size()) return static_cast<uint32_t>(text.size());
  uint32_t end = starts_[line + 1];
  // LF goes before CR so that both bytes of a CR LF are dropped; the comparisons keep the end from
  // passing the line's start.
  if (end > starts_[line] && text[end - 1] == '\n') --end;
  if (end > starts_[line] && text[end - 1] == '\r') --end;
  return end;
}

// The first start is 0, so the search never lands on the beginning and the subtraction cannot
// wrap.
uint32_t LineIndex::LineOf(uint32_t offset) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<uint32_t>(it - starts_.begin()) - 1;
}

Position LineIndex::ToPosition(std::string_view text, uint32_t offset,
                               Encoding encoding, bool start) const {
  offset = Snap(text, std::min<uint32_t>(offset, static_cast<uint32_t>(text.size())), start);
  uint32_t line = LineOf(offset);
  return {line, UnitsBetween(text, starts_[line], offset, encoding)};
}

bool LineIndex::ToOffset(std::string_view text, Position position,
                         Encoding encoding, uint32_t* offset) const {
  if (position.line >= starts_.size()) {
    if (position.line != starts_.size() || position.character != 0) return false;
    *offset = static_cast<uint32_t>(text.size());
    return true;
  }
  const uint32_t start = starts_[position.line];
  const uint32_t end = LineEnd(text, position.line);
  if (encoding == Encoding::kUtf8) {
    *offset = CharacterStart(text, start + std::min(position.character, end - start));
    return true;
  }
  uint32_t p = start;
  uint32_t units = 0;
  while (p < end && units < position.character) {
    uint32_t size = CharacterBytes(text, p);
    uint32_t cu = size == 4 ? 2 : 1;
    if (units + cu > position.character) break;  // inside a surrogate pair
    units += cu;
    p += size;
  }
  *offset = p;
  return true;
}

Position PositionCursor::At(uint32_t offset, bool start) {
  offset = Snap(text_, std::min<uint32_t>(offset, static_cast<uint32_t>(text_.size())), start);
  bool same_line =
      valid_ && offset >= offset_ &&
      (line_ + 1 >= index_.line_count() || offset < index_.LineStart(line_ + 1));
  if (same_line) {
    units_ += UnitsBetween(text_, offset_, offset, encoding_);
  } else {
    line_ = index_.LineOf(offset);
    units_ = UnitsBetween(text_, index_.LineStart(line_), offset, encoding_);
    valid_ = true;
  }
  offset_ = offset;
  return {line_, units_};
}

std::string SourceNameOfUri(std::string_view uri) {
  std::string_view path = uri;
  // scheme ":" ["//" authority] path ["?" query] ["#" fragment]
  size_t colon = uri.find(':');
  bool scheme = colon != std::string_view::npos && colon > 0 &&
                ((uri[0] >= 'a' && uri[0] <= 'z') || (uri[0] >= 'A' && uri[0] <= 'Z'));
  for (size_t i = 1; scheme && i < colon; ++i) {
    char c = uri[i];
    scheme = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
             (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  }
  if (scheme) path.remove_prefix(colon + 1);
  if (path.substr(0, 2) == "//") {
    size_t slash = path.find('/', 2);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  // Cut before decoding, so an escaped %3F or %23 stays part of the name.
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded;
  decoded.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    int high = i + 2 < path.size() ? HexValue(path[i + 1]) : -1;
    int low = i + 2 < path.size() ? HexValue(path[i + 2]) : -1;
    // A percent sign without two hex digits after it is kept as it stands; "%20" becomes 2 * 16 +
    // 0 = 32, a space.
    if (path[i] == '%' && high >= 0 && low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  std::string name = decoded.substr(FileNameStart(decoded));
  // A path with nothing after its last separator falls back to the whole decoded path, which may
  // itself be empty.
  return name.empty() ? decoded : name;
}

}  // namespace nibl::lsp
