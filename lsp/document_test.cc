#include "lsp/document.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace nibl::lsp {
namespace {

std::vector<uint32_t> Starts(const LineIndex& index) {
  std::vector<uint32_t> starts;
  for (uint32_t i = 0; i < index.line_count(); ++i) starts.push_back(index.LineStart(i));
  return starts;
}

// In "a\r\rb\n\r\n" the CRs at 1 and 2 each end a line, as no LF follows either, while the CR LF
// at 5 counts once: the starts are 0, 2, 3, 5, 7. A text that ends in a line end has one more,
// empty line, which starts and ends at the text's size.
TEST(LineIndex, EveryLineEndOfTheProtocolEndsALine) {
  const struct {
    std::string text;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> ends;
  } cases[] = {
      {"", {0}, {0}},
      {"ab", {0}, {2}},
      {"a\nb\n", {0, 2, 4}, {1, 3, 4}},
      {"a\r\nb\r\n", {0, 3, 6}, {1, 4, 6}},
      {"a\rb\r", {0, 2, 4}, {1, 3, 4}},
      {"a\r\rb\n\r\n", {0, 2, 3, 5, 7}, {1, 2, 4, 5, 7}},
      {"\n\r\n\r", {0, 1, 3, 4}, {0, 1, 3, 4}},
  };
  // A view of no text may have no data at all.
  EXPECT_EQ(Starts(LineIndex(std::string_view())), std::vector<uint32_t>{0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LineIndex index(c.text);
    EXPECT_EQ(Starts(index), c.starts);
    std::vector<uint32_t> ends;
    for (uint32_t i = 0; i < index.line_count(); ++i) ends.push_back(index.LineEnd(c.text, i));
    EXPECT_EQ(ends, c.ends);
  }
}

// A line with characters of each size: é is 2 bytes and 1 unit, € 3 bytes
// and 1 unit, the smile 4 bytes and 2 units (a surrogate pair).
const std::string kLine = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";

TEST(Positions, Utf16CountsCodeUnitsAndUtf8Bytes) {
  std::string text = "x\r\n" + kLine + "\r\nlast";
  LineIndex index(text);
  const struct {
    uint32_t offset;
    Position utf16;
    Position utf8;
  } cases[] = {
      {0, {0, 0}, {0, 0}},   {1, {0, 1}, {0, 1}},    {3, {1, 0}, {1, 0}},
      {4, {1, 1}, {1, 1}},   {6, {1, 2}, {1, 3}},    {9, {1, 3}, {1, 6}},
      {13, {1, 5}, {1, 10}}, {14, {1, 6}, {1, 11}},  {16, {2, 0}, {2, 0}},
      {20, {2, 4}, {2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(index.ToPosition(text, c.offset, Encoding::kUtf16), c.utf16);
    EXPECT_EQ(index.ToPosition(text, c.offset, Encoding::kUtf8), c.utf8);
    uint32_t offset = 0;
    ASSERT_TRUE(index.ToOffset(text, c.utf16, Encoding::kUtf16, &offset));
    EXPECT_EQ(offset, c.offset);
    ASSERT_TRUE(index.ToOffset(text, c.utf8, Encoding::kUtf8, &offset));
    EXPECT_EQ(offset, c.offset);
  }
}

TEST(Positions, OddPositionsLandOnACharacter) {
  std::string text = kLine + "\r\nb";
  LineIndex index(text);
  const struct {
    Position position;
    Encoding encoding;
    bool ok;
    uint32_t offset;
  } cases[] = {
      // Half a surrogate pair, and a byte inside a sequence: the start.
      {{0, 4}, Encoding::kUtf16, true, 6},
      {{0, 2}, Encoding::kUtf8, true, 1},
      {{0, 8}, Encoding::kUtf8, true, 6},
      // Past the line's end: its end, before the CR LF.
      {{0, 99}, Encoding::kUtf16, true, 11},
      {{0, 99}, Encoding::kUtf8, true, 11},
      {{1, 5}, Encoding::kUtf16, true, 14},
      // The line after the last is the end, at its start; any line
      // further is none.
      {{2, 0}, Encoding::kUtf16, true, 14},
      {{2, 1}, Encoding::kUtf16, false, 0},
      {{3, 0}, Encoding::kUtf8, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position.line) + ":" + std::to_string(c.position.character));
    // No row expects this value, so a call that returns true without setting the offset fails.
    uint32_t offset = 12345;
    EXPECT_EQ(index.ToOffset(text, c.position, c.encoding, &offset), c.ok);
    if (c.ok) {
      EXPECT_EQ(offset, c.offset);
    }
  }
}

TEST(Positions, TheCursorAgreesWithTheIndex) {
  std::string text = "ab\r" + kLine + "\r\n\n" + kLine + kLine + "\n";
  LineIndex index(text);
  for (Encoding encoding : {Encoding::kUtf16, Encoding::kUtf8}) {
    // One cursor serves all three passes, since what it keeps from the call before is what is
    // being tested.
    PositionCursor cursor(text, index, encoding);
    // In order, then backwards, then in jumps.
    std::vector<uint32_t> offsets;
    // Offsets inside a character and between CR and LF are taken too, and size() itself, the end
    // of the text.
    for (uint32_t i = 0; i <= text.size(); ++i) offsets.push_back(i);
    // The decrement sits in the condition so that the unsigned counter runs from size() down to 0
    // and stops.
    for (uint32_t i = static_cast<uint32_t>(text.size()) + 1; i-- > 0;) offsets.push_back(i);
    for (uint32_t i = 0; i <= text.size(); i += 5) offsets.push_back(i);
    for (uint32_t offset : offsets) {
      EXPECT_EQ(cursor.At(offset), index.ToPosition(text, offset, encoding)) << offset;
    }
  }
}

// Edits that join or part a CR and an LF are the ones an index gets wrong.
TEST(LineIndex, ReplaceGivesWhatBuildGives) {
  // The seed is fixed, so a failing round comes back on the next run.
  std::mt19937 random(7);
  const char alphabet[] = {'\r', '\n', 'a', '\r', '\n'};
  auto piece = [&](size_t max) {
    std::string s(random() % (max + 1), 'a');
    for (char& c : s) c = alphabet[random() % sizeof alphabet];
    return s;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string text = piece(12);
    LineIndex index(text);
    for (int edit = 0; edit < 5; ++edit) {
      // Both ends may equal the text's size, and begin == end makes a pure insertion.
      uint32_t begin = static_cast<uint32_t>(random() % (text.size() + 1));
      uint32_t end = begin + static_cast<uint32_t>(random() % (text.size() - begin + 1));
      std::string bytes = piece(4);
      std::string before = text;
      // Replace wants the new text but the range as it was in the old one, so the text changes
      // first and begin and end stay as they are.
      text.replace(begin, end - begin, bytes);
      index.Replace(text, begin, end, static_cast<uint32_t>(bytes.size()));
      ASSERT_EQ(Starts(index), Starts(LineIndex(text)))
          << "replacing [" << begin << ", " << end << ") of "
          << ::testing::PrintToString(before) << " with "
          << ::testing::PrintToString(bytes);
    }
  }
}

TEST(SourceName, TheLastComponentOfThePathDecoded) {
  const struct {
    const char* uri;
    const char* name;
  } cases[] = {
      {"file:///home/ann/count.asm", "count.asm"},
      {"file:///home/ann/my%20prog.asm", "my prog.asm"},
      {"file:///home/ann/%C3%A9t%C3%A9.asm", "\xc3\xa9t\xc3\xa9.asm"},
      {"file://server/share/dir/x.nibl?query#part", "x.nibl"},
      {"file:///c%3A/Users/ann/prog.asm", "prog.asm"},
      {"untitled:Untitled-1", "Untitled-1"},
      {"file:///tmp/100%25.asm", "100%.asm"},
      {"file:///tmp/bad%zz%4.asm", "bad%zz%4.asm"},
      // A scheme is a letter, then letters, digits, +, - and dots; what
      // else comes before a colon is the name's own.
      {"x9:a.asm", "a.asm"},
      {"a+b-c.d:e.asm", "e.asm"},
      {"9x:a.asm", "9x:a.asm"},
      {"a_b:c.asm", "a_b:c.asm"},
      {":a.asm", ":a.asm"},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceNameOfUri(c.uri), c.name) << c.uri;
}

}  // namespace
}  // namespace nibl::lsp
