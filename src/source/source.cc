#include "source/source.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "source/errors.h"

namespace nibl {
namespace {

// Character classes are plain ASCII whatever the locale; 0x80..0xFF are in
// no class at all.
enum : uint8_t {
  kNameStart = 1,  // letters and '_'
  kNameChar = 2,   // what continues a name: also digits, '+' and '-'
  kDigit = 4,
  kHexDigit = 8,
};

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kNameStart | kNameChar;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kNameStart | kNameChar;
  for (int c = 'a'; c <= 'f'; ++c) table[c] |= kHexDigit;
  for (int c = 'A'; c <= 'F'; ++c) table[c] |= kHexDigit;
  for (int c = '0'; c <= '9'; ++c) table[c] = kNameChar | kDigit | kHexDigit;
  table['_'] = kNameStart | kNameChar;
  table['+'] = kNameChar;
  table['-'] = kNameChar;
  return table;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

inline bool Is(unsigned char c, uint8_t cls) { return kClasses[c] & cls; }

inline int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kEndOfInput = 0x1A;
constexpr size_t kBlockSize = 64 * 1024;

struct SourceState {
  std::FILE* file = nullptr;
  // Raw bytes read ahead of the current line.
  std::vector<char> block;
  size_t block_pos = 0;
  size_t block_len = 0;
  bool input_done = false;  // end of file, a 0x1A byte or a read error met
  int read_error = 0;
  // The current line, always ending with exactly one '\n', and the line
  // being read into (kept apart so that the current line survives the end
  // of the input).
  std::string line;
  std::string next;
  size_t pos = 0;
  size_t token_start = 0;
  int32_t line_number = 0;
  bool eof_returned = false;
};

SourceState source;

void Refill() {
  SourceState& s = source;
  if (s.block.empty()) s.block.resize(kBlockSize);
  s.block_pos = 0;
  s.block_len = std::fread(s.block.data(), 1, s.block.size(), s.file);
  if (s.block_len < s.block.size()) {
    // A short read is the end of the file or a failure; a failure is kept
    // for the driver, which must not take a damaged read for a whole source.
    if (std::ferror(s.file)) s.read_error = errno != 0 ? errno : EIO;
    s.input_done = true;
  }
}

// Reads the next line into source.next; false when the input holds no
// further character.
bool ReadLine() {
  SourceState& s = source;
  s.next.clear();
  bool ended_by_lf = false;
  for (;;) {
    if (s.block_pos == s.block_len) {
      if (s.input_done || s.file == nullptr) break;
      Refill();
      if (s.block_len == 0) break;
    }
    const char* start = s.block.data() + s.block_pos;
    size_t avail = s.block_len - s.block_pos;
    const void* lf = std::memchr(start, '\n', avail);
    size_t n = lf ? static_cast<const char*>(lf) - start : avail;
    if (const void* sub = std::memchr(start, kEndOfInput, n)) {
      s.next.append(start, static_cast<const char*>(sub) - start);
      s.input_done = true;
      s.block_pos = s.block_len = 0;
      break;
    }
    s.next.append(start, n);
    if (lf) {
      s.block_pos += n + 1;
      ended_by_lf = true;
      break;
    }
    s.block_pos = s.block_len;
  }
  if (ended_by_lf) {
    if (!s.next.empty() && s.next.back() == '\r') s.next.pop_back();
  } else if (s.next.empty()) {
    return false;
  }
  // A last line without a line feed is ended as if it had one.
  s.next.push_back('\n');
  return true;
}

}  // namespace

void InitSource(std::FILE* file) {
  SourceState& s = source;
  s.file = file;
  s.block_pos = s.block_len = 0;
  s.input_done = false;
  s.read_error = 0;
  s.line.clear();
  s.pos = s.token_start = 0;
  s.line_number = 0;
  s.eof_returned = false;
}

void ResetSource() {
  InitSource(nullptr);
  source.block = {};
  source.line = {};
  source.next = {};
}

int32_t GetToken(TokenBuffer* buffer) {
  SourceState& s = source;
  if (s.eof_returned) return TOKEN_EOF;
  for (;;) {
    if (s.pos >= s.line.size()) {
      if (!ReadLine()) {
        s.eof_returned = true;
        return TOKEN_EOF;
      }
      s.line.swap(s.next);
      ++s.line_number;
      s.pos = 0;
      continue;
    }
    char c = s.line[s.pos];
    if (c == ' ' || c == '\t') {
      ++s.pos;
    } else if (c == ';') {
      // A comment runs to the line feed, which every line ends with.
      s.pos = s.line.size() - 1;
      break;
    } else {
      break;
    }
  }

  const char* text = s.line.data();
  size_t start = s.pos;
  s.token_start = start;
  auto c = static_cast<unsigned char>(text[s.pos++]);
  if (c == '\n') return TOKEN_EOL;

  if (Is(c, kNameStart)) {
    // The line ends in '\n', which ends every name and number.
    while (Is(static_cast<unsigned char>(text[s.pos]), kNameChar)) ++s.pos;
    size_t length = s.pos - start;
    size_t kept = length < MAX_NAME_LENGTH ? length : MAX_NAME_LENGTH;
    std::memcpy(buffer->text, text + start, kept);
    buffer->text[kept] = '\0';
    buffer->length = static_cast<int>(kept);
    if (length == 1 && Is(c, kHexDigit)) {
      buffer->value = HexValue(c);
      return TOKEN_NUMBER;
    }
    return TOKEN_NAME;
  }

  if (Is(c, kDigit)) {
    // Hex digits are collected whatever the base turns out to be, so 12ab
    // is one malformed number, not a number and a name.
    while (Is(static_cast<unsigned char>(text[s.pos]), kHexDigit)) ++s.pos;
    std::string_view digits(text + start, s.pos - start);
    size_t kept =
        digits.size() < MAX_NAME_LENGTH ? digits.size() : MAX_NAME_LENGTH;
    std::memcpy(buffer->text, digits.data(), kept);
    buffer->text[kept] = '\0';
    buffer->length = static_cast<int>(kept);
    int32_t value = 0;
    int error;
    if (text[s.pos] == 'h' || text[s.pos] == 'H') {
      ++s.pos;
      error = ConvertHex(digits, &value);
    } else {
      error = ConvertDecimal(digits, &value);
    }
    if (error != ERR_NONE) return TOKEN_BAD_NUMBER | error;
    buffer->value = value;
    return TOKEN_NUMBER;
  }

  return c;
}

void UngetToken() { source.pos = source.token_start; }

void DiscardLine() { source.pos = source.line.size(); }

int32_t GetLineNumber() { return source.line_number; }

std::string_view GetLineText() { return source.line; }

int GetSourceError() { return source.read_error; }

int ConvertHex(std::string_view text, int32_t* value) {
  int32_t v = 0;
  for (char ch : text) {
    int digit = HexValue(static_cast<unsigned char>(ch));
    if (digit < 0) return ERR_OPERAND;
    v = v * 16 + digit;
    if (v > 0xFFFF) return ERR_OVERFLOW;
  }
  *value = v;
  return ERR_NONE;
}

int ConvertDecimal(std::string_view text, int32_t* value) {
  int32_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return ERR_OPERAND;
    v = v * 10 + (ch - '0');
    if (v > 0xFFFF) return ERR_OVERFLOW;
  }
  *value = v;
  return ERR_NONE;
}

}  // namespace nibl
