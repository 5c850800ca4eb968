#include "source/source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "source/errors.h"
#include "source/observer.h"

namespace nibl {
namespace {

// Character classes are plain ASCII whatever the locale; 0x80..0xFF are in
// no class at all.
enum : uint8_t {
  kNameStart = 1,  // letters and '_'
  kNameChar = 2,   // what continues a name: also digits, '+' and '-'
  kDigit = 4,
  kHexDigit = 8,
  kBlank = 16,    // ' ' and '\t', which part tokens
  kLineEnd = 32,  // '\n' and ';': nothing more on the line but its end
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
  table[' '] = kBlank;
  table['\t'] = kBlank;
  table['\n'] = kLineEnd;
  table[';'] = kLineEnd;
  return table;
}
// One look-up classifies a byte for every question the scanner asks.
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

inline uint8_t ClassOf(char c) {
  return kClasses[static_cast<unsigned char>(c)];
}

inline int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kEndOfInput = 0x1A;
constexpr size_t kLostToken = static_cast<size_t>(-1);
enum : uint8_t {
  kHeldEnd = 1,   // the end of the input was given: it is given again
  kHeldLost = 2,  // a step back over the token of a lost line
  // An observer is told of every token, on the road that GetToken takes
  // for the held tokens anyway: the common road does not look for one.
  kHeldObserved = 4,
};
constexpr size_t kBlockSize = 64 * 1024;

struct SourceState {
  std::FILE* file = nullptr;
  // Raw bytes read ahead of the current line, in `storage` or in the
  // caller's memory; a 0x1A byte cuts the block short where it stands.
  const char* block = nullptr;
  // Left uninitialised: filling it would touch every page of it, where a
  // small source only needs the first.
  std::unique_ptr<char[]> storage;
  size_t block_pos = 0;
  size_t block_len = 0;
  uint32_t block_serial = 0;  // counts the blocks read, for PeekNames
  // How far PeekNames has looked, in the block it last looked at.
  size_t peek_pos = 0;
  uint32_t peek_serial = 0;
  bool peek_line_start = true;
  bool input_done = false;  // end of file, a 0x1A byte or a read error met
  int read_error = 0;
  // The current line, always ending with exactly one '\n'. Most lines are
  // read in place in the block; one that spans two blocks, drops a CR or
  // lacks its line feed is put together in `pieced`.
  const char* line = "";
  size_t line_size = 0;
  // The bytes that may be read from `line` on: its size, and in a block
  // the lines after it.
  size_t line_room = 0;
  std::string pieced;
  std::string spare;  // the next pieced line, so a failed read keeps this one
  size_t pos = 0;
  // Where the last token began: a step back scans it again from there, or
  // kLostToken after the token that stands for a lost line.
  size_t token_start = 0;
  int32_t line_number = 0;
  bool line_lost = false;  // the current line did not fit in memory
  uint8_t held = 0;        // what GetToken gives without scanning: kHeld...
  // The end of the last token told to the observer on this line, and
  // whether the line's comment has been looked for since it was read.
  size_t told_end = 0;
  bool comment_told = false;
};

SourceState source;

void CutAtEndOfInput() {
  SourceState& s = source;
  if (s.block_len == 0) return;
  if (const void* end = std::memchr(s.block, kEndOfInput, s.block_len)) {
    s.block_len = static_cast<const char*>(end) - s.block;
    s.input_done = true;
  }
}

void Refill() {
  SourceState& s = source;
  // Throws std::bad_alloc only before the first block of the run.
  if (!s.storage) s.storage.reset(new char[kBlockSize]);
  s.block = s.storage.get();
  s.block_pos = 0;
  ++s.block_serial;
  s.block_len = std::fread(s.storage.get(), 1, kBlockSize, s.file);
  if (s.block_len < kBlockSize) {
    // A short read is the end of the file or a failure; a failure is kept
    // for the driver, which must not take a damaged read for a whole source.
    if (std::ferror(s.file)) s.read_error = errno != 0 ? errno : EIO;
    s.input_done = true;
  }
  CutAtEndOfInput();
}

// Buffers that held a line far longer than most are given back once the
// line is done, so one long line does not stay resident twice.
constexpr size_t kKeptCapacity = 1 << 20;

void Release(std::string* text) {
  if (text->capacity() > kKeptCapacity) std::string().swap(*text);
}

// The slow road of ReadLine: gathers the line in `pieced`. A line that
// memory cannot hold is read past and marked lost.
bool PieceLine() {
  SourceState& s = source;
  s.spare.clear();
  bool ended_by_lf = false;
  bool any = false;
  bool lost = false;
  for (;;) {
    if (s.block_pos == s.block_len) {
      if (s.input_done || s.file == nullptr) break;
      Refill();
      if (s.block_len == 0) break;
    }
    const char* start = s.block + s.block_pos;
    size_t avail = s.block_len - s.block_pos;
    const void* lf = std::memchr(start, '\n', avail);
    size_t n = lf ? static_cast<const char*>(lf) - start : avail;
    any = true;
    if (!lost) {
      try {
        // A length past what a string can hold, as a 32-bit size can reach
        // long before memory runs out, is memory that cannot be had.
        if (n >= s.spare.max_size() - s.spare.size()) throw std::bad_alloc();
        s.spare.append(start, n);
      } catch (const std::bad_alloc&) {
        std::string().swap(s.spare);
        lost = true;
      }
    }
    if (lf) {
      s.block_pos += n + 1;
      ended_by_lf = true;
      break;
    }
    s.block_pos = s.block_len;
  }
  if (!any && !ended_by_lf) return false;
  s.line_lost = lost;
  if (lost) {
    s.line = "\n";
    s.line_size = s.line_room = 1;
    return true;
  }
  // Only the CR right before the line feed goes.
  if (ended_by_lf && !s.spare.empty() && s.spare.back() == '\r') {
    s.spare.pop_back();
  }
  // A last line without a line feed is ended as if it had one. The room
  // for it is there whenever the line came in more than one piece.
  try {
    s.spare.push_back('\n');
  } catch (const std::bad_alloc&) {
    std::string().swap(s.spare);
    s.line_lost = true;
    s.line = "\n";
    s.line_size = s.line_room = 1;
    return true;
  }
  s.pieced.swap(s.spare);
  Release(&s.spare);
  s.line = s.pieced.data();
  s.line_size = s.line_room = s.pieced.size();
  return true;
}

// Makes the next line current; false when the input holds no further
// character.
[[gnu::noinline]] bool ReadLine() {
  SourceState& s = source;
  size_t avail = s.block_len - s.block_pos;
  // Before the first read the block has no storage at all.
  if (avail == 0) return PieceLine();
  const char* start = s.block + s.block_pos;
  if (const void* lf = std::memchr(start, '\n', avail)) {
    size_t size = static_cast<const char*>(lf) - start + 1;
    if (size == 1 || start[size - 2] != '\r') {
      s.line = start;
      s.line_size = size;
      s.line_room = avail;
      s.block_pos += size;
      s.line_lost = false;
      return true;
    }
  }
  return PieceLine();
}

}  // namespace

void InitSource(std::FILE* file) {
  SourceState& s = source;
  s.file = file;
  s.block = s.storage.get();
  s.block_pos = s.block_len = 0;
  ++s.block_serial;
  s.input_done = false;
  s.read_error = 0;
  s.line = "";
  s.line_size = s.line_room = 0;
  s.pos = s.token_start = 0;
  s.line_number = 0;
  s.line_lost = false;
  s.held = observer_of_passes != nullptr ? kHeldObserved : 0;
  s.told_end = 0;
  s.comment_told = false;
  Release(&s.pieced);
  Release(&s.spare);
}

void InitSourceText(std::string_view text) {
  InitSource(nullptr);
  SourceState& s = source;
  s.block = text.data();
  s.block_len = text.size();
  s.input_done = true;
  CutAtEndOfInput();
}

void ResetSource() {
  InitSource(nullptr);
  source.storage.reset();
  source.block = nullptr;
  source.pieced = {};
  source.spare = {};
}

namespace {

// A line that memory could not hold stands for nothing but this token.
int32_t TokenOfLostLine(TokenBuffer* buffer) {
  buffer->text[0] = '\0';
  buffer->length = 0;
  buffer->value = 0;
  return TOKEN_NO_MEMORY;
}

// Names and numbers are copied this many bytes at once when the line holds
// them, instead of byte by byte; most are shorter.
constexpr size_t kCopyBlock = 16;
static_assert(kCopyBlock <= TOKEN_BUFFER_SIZE);

// Copies a token's text, cut to the length names keep, and ends it.
[[gnu::noinline]] void KeepLongText(TokenBuffer* buffer, const char* text,
                                    size_t length) {
  size_t kept = length < MAX_NAME_LENGTH ? length : MAX_NAME_LENGTH;
  std::memcpy(buffer->text, text, kept);
  buffer->text[kept] = '\0';
  buffer->length = static_cast<int>(kept);
}

// The same for most tokens: shorter than a copy block, with the block's
// bytes in memory that may be read.
inline void KeepText(TokenBuffer* buffer, const char* text, size_t length,
                     size_t room) {
  if (length < kCopyBlock && room >= kCopyBlock) {
    std::memcpy(buffer->text, text, kCopyBlock);
    buffer->text[length] = '\0';
    buffer->length = static_cast<int>(length);
  } else {
    KeepLongText(buffer, text, length);
  }
}

// What NextLine gives when the line it read can be scanned.
constexpr int32_t kLineReady = -2;
static_assert(kLineReady != TOKEN_EOF);

// Makes the next line current: kLineReady, or the end of the input or the
// token that stands for a lost line. Kept apart, as the long names and the
// numbers are, so that the scanner's common path is short and keeps its
// state in registers.
[[gnu::noinline]] int32_t NextLine(TokenBuffer* buffer) {
  SourceState& s = source;
  if (!ReadLine()) {
    s.held |= kHeldEnd;
    return TOKEN_EOF;
  }
  ++s.line_number;
  s.pos = 0;
  if (s.line_lost) {
    s.token_start = kLostToken;
    return TokenOfLostLine(buffer);
  }
  return kLineReady;
}

// A number of the digits from `start` to `end` and an h if one follows.
[[gnu::noinline]] int32_t KeepNumber(TokenBuffer* buffer, size_t start,
                                     size_t end) {
  SourceState& s = source;
  const char* text = s.line;
  std::string_view digits(text + start, end - start);
  bool hex = text[end] == 'h' || text[end] == 'H';
  s.pos = hex ? end + 1 : end;
  KeepText(buffer, digits.data(), digits.size(), s.line_room - start);
  int32_t value = 0;
  int error = hex ? ConvertHex(digits, &value) : ConvertDecimal(digits, &value);
  buffer->value = value;
  return error == ERR_NONE ? TOKEN_NUMBER : TOKEN_BAD_NUMBER | error;
}

// The common tokens are scanned here with no call and no stack frame; the
// rest are handed to the functions above.
[[gnu::always_inline]] inline int32_t Scan(TokenBuffer* buffer) {
  SourceState& s = source;
  if (s.pos >= s.line_size) {
    int32_t code = NextLine(buffer);
    if (code != kLineReady) return code;
  }
  const char* text = s.line;
  size_t pos = s.pos;
  // Every line ends with '\n', so no loop here needs to test for its end.
  uint8_t cls;
  while ((cls = ClassOf(text[pos])) & kBlank) ++pos;
  s.token_start = pos;

  if (cls & kLineEnd) {
    // A comment runs to the line feed.
    s.token_start = s.line_size - 1;
    s.pos = s.line_size;
    return TOKEN_EOL;
  }
  size_t end = pos + 1;
  if (cls & kNameStart) {
    while (ClassOf(text[end]) & kNameChar) ++end;
    s.pos = end;
    size_t length = end - pos;
    KeepText(buffer, text + pos, length, s.line_room - pos);
    if (length == 1 && (cls & kHexDigit)) {
      buffer->value = HexValue(static_cast<unsigned char>(text[pos]));
      return TOKEN_NUMBER;
    }
    buffer->value = 0;
    return TOKEN_NAME;
  }
  if (cls & kDigit) {
    // Hex digits are collected whatever the base turns out to be, so 12ab
    // is one malformed number, not a number and a name.
    while (ClassOf(text[end]) & kHexDigit) ++end;
    // One or two decimal digits with no letter after them, so no h, are
    // most numbers: converted here, with no call.
    if (end - pos <= 2 && (ClassOf(text[end]) & kNameStart) == 0 &&
        (ClassOf(text[end - 1]) & kDigit)) {
      s.pos = end;
      KeepText(buffer, text + pos, end - pos, s.line_room - pos);
      int32_t value = text[pos] - '0';
      if (end - pos == 2) value = value * 10 + (text[pos + 1] - '0');
      buffer->value = value;
      return TOKEN_NUMBER;
    }
    return KeepNumber(buffer, pos, end);
  }
  s.pos = end;
  return static_cast<unsigned char>(text[pos]);
}

// The first ';' from `from` on, if the line has a comment there: no token
// holds a ';', so it is the comment's whatever came before it.
void TellComment(size_t from) {
  SourceState& s = source;
  const void* semicolon =
      std::memchr(s.line + from, ';', s.line_size - 1 - from);
  if (semicolon == nullptr) return;
  size_t begin = static_cast<const char*>(semicolon) - s.line;
  observer_of_passes->CommentRead(s.line_number, begin, s.line_size - 1);
}

void Tell(int32_t code) {
  SourceState& s = source;
  if (code == TOKEN_EOF || code == TOKEN_NO_MEMORY) {
    // The end of the input has no place; a lost line has no columns.
    observer_of_passes->TokenRead(s.line_number, code, 0, 0);
  } else if (code == TOKEN_EOL) {
    // Only blanks and a comment lie between the last token and the end;
    // an end read again after a step back has told its comment.
    if (!s.comment_told) TellComment(s.told_end);
    s.comment_told = true;
    observer_of_passes->TokenRead(s.line_number, code, s.told_end, s.told_end);
  } else {
    s.told_end = s.pos;
    observer_of_passes->TokenRead(s.line_number, code, s.token_start, s.pos);
  }
}

// What GetToken gives without scanning, and every token when observed.
[[gnu::noinline]] int32_t Held(TokenBuffer* buffer) {
  SourceState& s = source;
  int32_t code;
  if (s.held & kHeldEnd) {
    code = TOKEN_EOF;
  } else if (s.held & kHeldLost) {
    s.held &= ~kHeldLost;
    code = TokenOfLostLine(buffer);
  } else {
    int32_t line = s.line_number;
    code = Scan(buffer);
    if (s.line_number != line) {
      s.told_end = 0;
      s.comment_told = false;
    }
  }
  if (s.held & kHeldObserved) Tell(code);
  return code;
}

}  // namespace

int32_t GetToken(TokenBuffer* buffer) {
  if (source.held != 0) return Held(buffer);
  return Scan(buffer);
}

// Scanning a token again costs less than keeping a copy of every token in
// case it is stepped back over; only the token of a lost line is not where
// a scan would find it.
void UngetToken() {
  SourceState& s = source;
  if (s.held & kHeldEnd) return;
  if (s.token_start == kLostToken) {
    s.held |= kHeldLost;
  } else {
    s.pos = s.token_start;
  }
}

namespace {

// The comment of a faulty line is still its comment.
[[gnu::noinline]] void TellDiscarded() {
  SourceState& s = source;
  if (s.token_start != kLostToken && s.pos < s.line_size) TellComment(s.pos);
}

}  // namespace

void DiscardLine() {
  SourceState& s = source;
  if (s.held & kHeldObserved) TellDiscarded();
  s.pos = s.line_size;
  s.held &= ~kHeldLost;
}

void SetObserver(PassObserver* watcher) {
  observer_of_passes = watcher;
  if (watcher != nullptr) {
    source.held |= kHeldObserved;
  } else {
    source.held &= ~kHeldObserved;
  }
}

PassObserver* observer_of_passes = nullptr;

int32_t GetLineNumber() { return source.line_number; }

std::string_view GetLineText() { return {source.line, source.line_size}; }

int GetSourceError() { return source.read_error; }

size_t PeekNames(NameAhead* names, size_t max) {
  SourceState& s = source;
  if (s.peek_serial != s.block_serial || s.peek_pos < s.block_pos) {
    s.peek_serial = s.block_serial;
    s.peek_pos = s.block_pos;
    s.peek_line_start = true;
  }
  if (s.peek_pos - s.block_pos > PEEK_DISTANCE / 2) return 0;
  const char* text = s.block;
  // Whole lines only, so that a line feed ends every loop below.
  size_t stop = std::min(s.block_len, s.block_pos + PEEK_DISTANCE);
  while (stop > s.peek_pos && text[stop - 1] != '\n') --stop;
  size_t pos = s.peek_pos;
  bool line_start = s.peek_line_start;
  size_t count = 0;
  while (pos < stop && count < max) {
    uint8_t cls;
    size_t skipped = pos;
    while (((cls = ClassOf(text[pos])) & (kNameChar | kLineEnd)) == 0) ++pos;
    for (; line_start && skipped < pos; ++skipped) {
      // Only blanks come before the first token of a line.
      if ((ClassOf(text[skipped]) & kBlank) == 0) line_start = false;
    }
    size_t start = pos++;
    if (cls & kLineEnd) {
      if (text[start] == ';') {
        // A comment runs to its line feed, which comes before `stop`.
        const void* lf = std::memchr(text + pos, '\n', stop - pos);
        pos = static_cast<size_t>(static_cast<const char*>(lf) - text) + 1;
      }
      line_start = true;
      continue;
    }
    if (cls & kNameStart) {
      while (ClassOf(text[pos]) & kNameChar) ++pos;
      names[count++] = {{text + start, pos - start}, line_start};
    } else if (cls & kDigit) {
      // A number, with its digits and its h, is no name.
      while (ClassOf(text[pos]) & kHexDigit) ++pos;
      if (text[pos] == 'h' || text[pos] == 'H') ++pos;
    }
    line_start = false;
  }
  s.peek_pos = pos;
  s.peek_line_start = line_start;
  return count;
}

bool EqualsIgnoringCase(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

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
