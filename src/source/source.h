// The source reader: reads the source a whole line at a time and cuts it into
// tokens on demand. Every parser pulls its tokens from here.
#ifndef NIBL_SOURCE_SOURCE_H_
#define NIBL_SOURCE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace nibl {

// Token codes. Character tokens are the byte value itself (0..255; 0 is a
// stray NUL byte), so none of these collide with one.
inline constexpr int32_t TOKEN_EOF = -1;
inline constexpr int32_t TOKEN_EOL = 0xF000;
inline constexpr int32_t TOKEN_NAME = 0x100;
inline constexpr int32_t TOKEN_NUMBER = 0x200;
// Or'd with ERR_OPERAND or ERR_OVERFLOW.
inline constexpr int32_t TOKEN_BAD_NUMBER = 0xEE00;
// A line that memory could not hold: it was read past and stands for
// nothing but its line error.
inline constexpr int32_t TOKEN_NO_MEMORY = 0xEF00;

inline constexpr int TOKEN_BUFFER_SIZE = 80;
// Names keep this many characters; the rest are read and dropped.
inline constexpr int MAX_NAME_LENGTH = TOKEN_BUFFER_SIZE - 1;

// What GetToken leaves behind: a name's text (NUL-terminated, at most 79
// characters), a number's value, or a malformed number's digits.
struct TokenBuffer {
  char text[TOKEN_BUFFER_SIZE];
  int length;
  int32_t value;

  std::string_view Text() const { return {text, static_cast<size_t>(length)}; }
};

// Attaches the reader to an open file and starts a new pass over it.
void InitSource(std::FILE* file);
// Starts a new pass over source bytes held in memory; they must outlive it.
void InitSourceText(std::string_view text);
// Forgets the file, for tests and the fuzz target between sources.
void ResetSource();

int32_t GetToken(TokenBuffer* buffer);
// Steps back over the last token; a second call without a GetToken between
// changes nothing.
void UngetToken();
// Drops the rest of the current line.
void DiscardLine();
int32_t GetLineNumber();
// The current line as read, always ending with its line feed (one is
// supplied for a last line that has none).
std::string_view GetLineText();
// The errno of a failed read of the source, or 0. A failed read ends the
// input like the end of the file does.
int GetSourceError();

// The names on the lines that the reader holds in memory past the current
// one, for a caller that fetches ahead of time what they refer to. Names
// come in batches: nothing while the names handed on reach more than half
// of PEEK_DISTANCE bytes past the current line, then those up to all of it,
// at most `max` of them. Comments are skipped. It is a hint only: a name
// may be cut short, or be none that the scanner would give.
inline constexpr size_t PEEK_DISTANCE = 1024;
struct NameAhead {
  std::string_view text;
  bool first;  // the first token on its line
};
size_t PeekNames(NameAhead* names, size_t max);

// True when name, with A..Z folded to a..z (and nothing else folded),
// equals the lower-case text. Mnemonics, directives, subroutine names and
// the nibble functions compare this way.
bool EqualsIgnoringCase(std::string_view name, std::string_view lower);

// Convert digits to a value of 0..65535. The value is written only on
// success; the first character that fails decides the error.
int ConvertHex(std::string_view text, int32_t* value);
int ConvertDecimal(std::string_view text, int32_t* value);

}  // namespace nibl

#endif  // NIBL_SOURCE_SOURCE_H_
