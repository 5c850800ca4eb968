/*
 * Runs the token reader over small sources and compares what comes back, token by token, with what
 * is expected; the digit converters get a table of their own. Reader opens a byte string as a
 * file, attaches the reader's global state to it and turns each GetToken result into a Tok.
 * Because that state is shared, one source is attached at a time: a test calls ResetSource,
 * attaches a file or a text in memory, and only then asks for tokens. GetLineNumber, GetLineText
 * and UngetToken carry no handle and act on whichever source was attached last.
 */
#include "source/source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/errors.h"
#include "test_util.h"

namespace nibl {
namespace {

// One token as the tests write it: the code, and the text of a name or the
// value of a number.
struct Tok {
  int32_t code;
  std::string text;
  // Stays 0 for names and malformed numbers, so a comparison does not depend on what GetToken left
  // in the buffer.
  int32_t value = 0;

  bool operator==(const Tok& other) const {
    return code == other.code && text == other.text && value == other.value;
  }
};

// Lets a failed comparison print tokens readably. The code is in decimal: Number(10) shows as {512
// '' 10}.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.code << " '" << t.text << "' " << t.value << "}";
}

Tok Name(std::string text) { return {TOKEN_NAME, std::move(text)}; }
Tok Number(int32_t value) { return {TOKEN_NUMBER, "", value}; }
// The text is the digits alone: the source 10000h gives "10000", without its h. The error shares
// the code with TOKEN_BAD_NUMBER, so it has to fit in the low byte that Next masks off.
Tok Bad(int error, std::string text) {
  return {TOKEN_BAD_NUMBER | error, std::move(text)};
}
// Takes an int so that a byte above 127 is written as 0xE9, the positive value GetToken returns; a
// char literal could be negative.
Tok Char(int c) { return {c, ""}; }
const Tok kEol{TOKEN_EOL, ""};
const Tok kEof{TOKEN_EOF, ""};

// Reads tokens up to and including TOKEN_EOF.
class Reader {
 public:
  // The reset comes first so that no line, error or stepped-back token of an earlier source
  // reaches this one.
  explicit Reader(const std::string& bytes) : file_(test::OpenBytes(bytes)) {
    ResetSource();
    InitSource(file_);
  }
  // The Reader owns the file. The reset after closing it keeps the shared state from holding on to
  // a closed FILE.
  ~Reader() {
    std::fclose(file_);
    ResetSource();
  }

  Tok Next() {
    TokenBuffer buffer;
    int32_t code = GetToken(&buffer);
    Tok t{code, ""};
    // The mask removes the error in the low byte, so both kinds of malformed number match.
    // TOKEN_EOF, -1, masks to 0xFF00 and is not mistaken for 0xEE00.
    if (code == TOKEN_NAME || (code & 0xFF00) == TOKEN_BAD_NUMBER) {
      // Copies the characters; Text() is only a view into the local buffer, which ends with this
      // call.
      t.text = buffer.Text();
    } else if (code == TOKEN_NUMBER) {
      t.value = buffer.value;
    }
    return t;
  }

  std::vector<Tok> All() {
    std::vector<Tok> tokens;
    for (;;) {
      tokens.push_back(Next());
      // The size limit turns a scanner that never reaches the end into a failed comparison instead
      // of an endless loop.
      if (tokens.back().code == TOKEN_EOF || tokens.size() > 10000) break;
    }
    return tokens;
  }

 private:
  std::FILE* file_;
};

struct TokenCase {
  // A C string ends at its first NUL, so NUL bytes have a test of their own below.
  const char* source;
  std::vector<Tok> tokens;  // then TOKEN_EOL and TOKEN_EOF
};

class TokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTest, ScansTheLine) {
  const TokenCase& c = GetParam();
  Reader reader(std::string(c.source) + "\n");
  std::vector<Tok> expected = c.tokens;
  // Even an empty line, or one with just a comment, yields its TOKEN_EOL.
  expected.push_back(kEol);
  expected.push_back(kEof);
  EXPECT_EQ(reader.All(), expected) << "source: " << c.source;
}

// A number starts with a digit or is a lone letter a to f, so ah and ffh are names while 0ah is
// 10. A closing h selects hexadecimal and ends the number: 12h3 is 0x12, then 3. Without it, 12ab
// fails at its a. In 99999a the fifth digit already passes 65535, so overflow is reported before
// the a is reached; 1a99999 meets the letter first. A plus or minus inside a name belongs to it,
// but after a number or a space it is a character token.
INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenTest,
    ::testing::Values(
        TokenCase{"0ah", {Number(10)}}, TokenCase{"ah", {Name("ah")}},
        TokenCase{"a A f F", {Number(10), Number(10), Number(15), Number(15)}},
        TokenCase{"g h _", {Name("g"), Name("h"), Name("_")}},
        TokenCase{"ffh", {Name("ffh")}}, TokenCase{"0ffh", {Number(255)}},
        TokenCase{"12ab", {Bad(ERR_OPERAND, "12ab")}},
        TokenCase{"12abh", {Number(0x12AB)}},
        TokenCase{"65535 0ffffh", {Number(65535), Number(65535)}},
        TokenCase{"65536", {Bad(ERR_OVERFLOW, "65536")}},
        TokenCase{"10000h", {Bad(ERR_OVERFLOW, "10000")}},
        TokenCase{"99999a", {Bad(ERR_OVERFLOW, "99999a")}},
        TokenCase{"1a99999", {Bad(ERR_OPERAND, "1a99999")}},
        TokenCase{"0x10", {Number(0), Name("x10")}},
        TokenCase{"1g", {Number(1), Name("g")}},
        TokenCase{"12h3", {Number(0x12), Number(3)}},
        TokenCase{"loop+1", {Name("loop+1")}},
        TokenCase{"loop + 1", {Name("loop"), Char('+'), Number(1)}},
        TokenCase{"5+3", {Number(5), Char('+'), Number(3)}},
        TokenCase{"-1", {Char('-'), Number(1)}},
        TokenCase{"m+ m- dem+", {Name("m+"), Name("m-"), Name("dem+")}},
        TokenCase{"loop: tia 5 ; set",
                  {Name("loop"), Char(':'), Name("tia"), Number(5)}},
        TokenCase{"ka;x", {Name("ka")}},
        TokenCase{"$%()*,/",
                  {Char('$'), Char('%'), Char('('), Char(')'), Char('*'),
                   Char(','), Char('/')}},
        TokenCase{"\f\v", {Char(12), Char(11)}},
        TokenCase{"\xe9t\xe9", {Char(0xE9), Name("t"), Char(0xE9)}},
        TokenCase{"x\xe9", {Name("x"), Char(0xE9)}},
        TokenCase{"ka\r x", {Name("ka"), Char('\r'), Name("x")}},
        TokenCase{"\tka\t5", {Name("ka"), Number(5)}}, TokenCase{"", {}},
        TokenCase{"   ", {}}, TokenCase{"; only", {}}));

TEST(SourceTest, EmptySourceIsEndOfInputAtOnce) {
  Reader reader("");
  EXPECT_EQ(reader.Next(), kEof);
  // No line has been read, so the count has not left 0.
  EXPECT_EQ(GetLineNumber(), 0);
  EXPECT_EQ(reader.Next(), kEof);
}

TEST(SourceTest, LongNamesKeep79Characters) {
  std::string name(100, 'x');
  Reader reader(name + " 7\n");
  EXPECT_EQ(reader.Next(), Name(std::string(79, 'x')));
  // The 21 characters past the limit were consumed; otherwise they would come back here as a
  // second name.
  EXPECT_EQ(reader.Next(), Number(7));
}

TEST(SourceTest, NumbersConvertFromAllTheirDigits) {
  Reader reader(std::string(100, '0') + "1 " + std::string(100, '0') +
                "65536\n");
  // The 1 is digit 101, past what the 80-byte buffer can hold. Converting the stored text would
  // give 0.
  EXPECT_EQ(reader.Next(), Number(1));
  Tok bad = reader.Next();
  EXPECT_EQ(bad.code, TOKEN_BAD_NUMBER | ERR_OVERFLOW);
  // The value fails on all 105 digits, but the text kept for the message is cut to the buffer.
  EXPECT_EQ(bad.text.size(), 79u);
}

TEST(SourceTest, LongLinesAreOneLine) {
  // A comment that runs past any fixed buffer stays a comment, and the line
  // after it keeps its own number.
  std::string source = "ka ;" + std::string(5000, 'x') + " tia 5\nao\n";
  Reader reader(source);
  EXPECT_EQ(reader.Next(), Name("ka"));
  EXPECT_EQ(reader.Next(), kEol);
  EXPECT_EQ(GetLineNumber(), 1);
  EXPECT_EQ(GetLineText().size(), source.find('\n') + 1);
  EXPECT_EQ(reader.Next(), Name("ao"));
  EXPECT_EQ(GetLineNumber(), 2);
}

TEST(SourceTest, LinesLongerThanTheReadBlockStayWhole) {
  std::string line = std::string(200000, ' ') + "ka";
  Reader reader(line + "\nao\n");
  EXPECT_EQ(reader.Next(), Name("ka"));
  // The line text is complete, leading spaces included, although the scanner has already passed
  // them.
  EXPECT_EQ(GetLineText(), line + "\n");
  EXPECT_EQ(reader.Next(), kEol);
  EXPECT_EQ(reader.Next(), Name("ao"));
  EXPECT_EQ(GetLineNumber(), 2);
}

TEST(SourceTest, CrBeforeLfIsDropped) {
  Reader reader("ka\r\nao\r\r\n");
  EXPECT_EQ(reader.Next(), Name("ka"));
  EXPECT_EQ(reader.Next(), kEol);
  EXPECT_EQ(GetLineText(), "ka\n");
  EXPECT_EQ(reader.Next(), Name("ao"));
  EXPECT_EQ(reader.Next(), Char('\r'));  // only the CR right before the LF
  EXPECT_EQ(reader.Next(), kEol);
}

TEST(SourceTest, LastLineWithoutLineFeedEndsWithEol) {
  Reader reader("ka\nao 5");
  EXPECT_EQ(reader.All(), (std::vector<Tok>{Name("ka"), kEol, Name("ao"),
                                            Number(5), kEol, kEof}));
  // The text shows the supplied line feed, and reaching the end of input leaves the last line
  // current.
  EXPECT_EQ(GetLineText(), "ao 5\n");
  EXPECT_EQ(GetLineNumber(), 2);
}

TEST(SourceTest, CtrlZEndsTheInput) {
  Reader reader("ka\nao\x1a tia\nch\n");
  EXPECT_EQ(reader.All(),
            (std::vector<Tok>{Name("ka"), kEol, Name("ao"), kEol, kEof}));
  // Constructing this Reader detaches the first one, which must not be read again. Here the Ctrl-Z
  // is the first byte of its line, so no third line is counted and no TOKEN_EOL is given for it.
  Reader at_line_start("ka\n\x1a\nch\n");
  EXPECT_EQ(at_line_start.All(), (std::vector<Tok>{Name("ka"), kEol, kEof}));
  EXPECT_EQ(GetLineNumber(), 1);
}

TEST(SourceTest, NulIsAStrayCharacter) {
  // The explicit length of 14 keeps the bytes after the first NUL. The second NUL lies in a
  // comment and is skipped with it.
  Reader reader(std::string("ka\0ao\n;x\0y\nch\n", 14));
  EXPECT_EQ(reader.All(),
            (std::vector<Tok>{Name("ka"), Char(0), Name("ao"), kEol, kEol,
                              Name("ch"), kEol, kEof}));
  EXPECT_EQ(GetLineNumber(), 3);
}

TEST(SourceTest, UngetTokenStepsBackOneToken) {
  Reader reader("ka ao\nch\n");
  TokenBuffer buffer;
  EXPECT_EQ(reader.Next(), Name("ka"));
  EXPECT_EQ(reader.Next(), Name("ao"));
  UngetToken();
  UngetToken();  // a second step back changes nothing
  EXPECT_EQ(reader.Next(), Name("ao"));
  EXPECT_EQ(reader.Next(), kEol);
  UngetToken();
  EXPECT_EQ(reader.Next(), kEol);
  EXPECT_EQ(reader.Next(), Name("ch"));  // first token of a new line
  UngetToken();
  EXPECT_EQ(reader.Next(), Name("ch"));
  EXPECT_EQ(reader.Next(), kEol);
  EXPECT_EQ(GetToken(&buffer), TOKEN_EOF);
  UngetToken();
  EXPECT_EQ(GetToken(&buffer), TOKEN_EOF);
}

TEST(SourceTest, DiscardLineDropsTheRestOfTheWholeLine) {
  Reader reader("ka " + std::string(300, 'q') + " ao\nch\n");
  EXPECT_EQ(reader.Next(), Name("ka"));
  // The line end goes too: the next token is ch, not TOKEN_EOL.
  DiscardLine();
  EXPECT_EQ(reader.Next(), Name("ch"));
  EXPECT_EQ(GetLineNumber(), 2);
}

TEST(SourceTest, ReadErrorIsKeptForTheDriver) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows opens no directory as a file";
  // On Unix systems a directory opens for reading, and it is the first read that fails.
  std::FILE* dir = std::fopen("/", "r");
  ASSERT_NE(dir, nullptr);
  ResetSource();
  InitSource(dir);
  TokenBuffer buffer;
  EXPECT_EQ(GetToken(&buffer), TOKEN_EOF);
  // The token alone looks like a normal end of input; only this call tells the two apart.
  EXPECT_EQ(GetSourceError(), EISDIR);
  std::fclose(dir);
  ResetSource();
}

// The names ahead come from whole lines past the current one, comments and
// numbers left out, each marked when it starts its line.
TEST(SourceTest, PeekNamesSeesTheLinesAhead) {
  std::string text =
      "ka\n"
      "loop: tia 0fh ; count down\n"
      "  ; only a comment with names\n"
      "\tdn x+1, 12ab, $\n"
      ", ka\n"
      "end";
  ResetSource();
  // The reader uses these bytes in place, so text has to live until the reset at the end.
  InitSourceText(text);
  NameAhead names[8];
  // Before the first line is read, all of it is ahead; the last line has
  // no line feed, and is left out.
  ASSERT_EQ(PeekNames(names, 8), 6u);
  struct Expected {
    std::string_view text;
    bool first;
  };
  // The ka of the fifth line follows a comma, so it does not count as the first token. The numbers
  // 0fh and 12ab give no entry.
  const Expected expected[] = {{"ka", true}, {"loop", true}, {"tia", false},
                               {"dn", true}, {"x+1", false}, {"ka", false}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(names[i].text, expected[i].text) << i;
    EXPECT_EQ(names[i].first, expected[i].first) << i;
  }
  TokenBuffer buffer;
  EXPECT_EQ(GetToken(&buffer), TOKEN_NAME);
  EXPECT_EQ(PeekNames(names, 8), 0u);  // each name is handed on once
  ResetSource();
}

// Far ahead in a long source, names come in batches, each at most `max`.
TEST(SourceTest, PeekNamesGivesBatches) {
  std::string text;
  // Lines of 3 to 6 bytes, 10890 in all, far more than PEEK_DISTANCE.
  for (int i = 0; i < 2000; ++i) text += "a" + std::to_string(i) + "\n";
  ResetSource();
  InitSourceText(text);
  TokenBuffer buffer;
  // Makes a0 the current line, so the names ahead begin with a1.
  GetToken(&buffer);
  NameAhead names[16];
  size_t total = 0;
  for (size_t n; (n = PeekNames(names, 16)) != 0;) {
    EXPECT_LE(n, 16u);
    EXPECT_EQ(names[0].text, "a" + std::to_string(1 + total));
    total += n;
  }
  // Up to the look-ahead distance, then nothing until half of it is read.
  size_t line = std::string("a100\n").size();
  // The bounds are loose: 1024 / 5 / 2 = 102 names at least, and at most 1024 / 3 = 341, as if
  // each line had the three bytes of the shortest.
  EXPECT_GT(total, PEEK_DISTANCE / line / 2);
  EXPECT_LE(total, PEEK_DISTANCE / 3);
  for (size_t read = 0; read < total / 2 + 8; ++read) {
    // Skips the pending line end, so each turn moves on by exactly one line.
    DiscardLine();
    GetToken(&buffer);
  }
  EXPECT_GT(PeekNames(names, 16), 0u);
  ResetSource();
}

struct ConvertCase {
  const char* text;
  bool hex;
  int error;
  // Expected only when error is ERR_NONE.
  int32_t value;
};

TEST(ConvertTest, FirstFailingCharacterDecides) {
  // The converters get digits without the closing h. An empty text converts to 0 without an error,
  // and leading zeros do not count toward overflow.
  const ConvertCase cases[] = {
      {"0", false, ERR_NONE, 0},
      {"65535", false, ERR_NONE, 65535},
      {"65536", false, ERR_OVERFLOW, 0},
      {"99999a", false, ERR_OVERFLOW, 0},
      {"1a99999", false, ERR_OPERAND, 0},
      {"ffff", true, ERR_NONE, 65535},
      {"FfFf", true, ERR_NONE, 65535},
      {"10000", true, ERR_OVERFLOW, 0},
      {"12g", true, ERR_OPERAND, 0},
      {"", false, ERR_NONE, 0},
      {"0000000000000000000000001", true, ERR_NONE, 1},
  };
  for (const ConvertCase& c : cases) {
    // No conversion can give -7, so finding it afterwards proves that a failure wrote nothing.
    int32_t value = -7;
    int error =
        c.hex ? ConvertHex(c.text, &value) : ConvertDecimal(c.text, &value);
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(value, c.error == ERR_NONE ? c.value : -7) << c.text;
  }
}

}  // namespace
}  // namespace nibl
