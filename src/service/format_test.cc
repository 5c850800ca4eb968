// The formatter lays lines out as the examples are and changes nothing but
// blanks. The table shows the layout line by line; the safety test formats
// every sample source and hundreds of generated ones and checks that what
// assembles stayed the same, to the nibble and the message.
#include "service/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "service/analysis.h"
#include "test_util.h"

namespace nibl {
namespace {

constexpr Span kAll{0, UINT32_MAX};

// The text with the edits made. They must come in the order of the text,
// each one replacing the whole text of one line that it changes.
std::string Apply(const Analysis& a, const std::vector<Edit>& edits) {
  std::string out;
  uint32_t at = 0;
  for (const Edit& edit : edits) {
    EXPECT_GE(edit.span.begin, at) << "edits out of order";
    const Line& line = a.LineAt(edit.span.begin);
    EXPECT_EQ(edit.span, line.text) << "an edit that is not one line's text";
    EXPECT_NE(edit.text, a.TextOf(edit.span)) << "an edit that changes nothing";
    if (edit.span.begin < at) break;
    out.append(a.text, at, edit.span.begin - at);
    out += edit.text;
    at = edit.span.end;
  }
  out.append(a.text, at);
  return out;
}

std::string Formatted(const std::string& text, FormatOptions options = {},
                      Span range = kAll) {
  Analysis a = Analyze(text, "t.asm", false);
  return Apply(a, Format(a, options, range));
}

FormatOptions Tabs(uint32_t size) { return {size, false}; }
FormatOptions Spaces(uint32_t size) { return {size, true}; }

struct Case {
  std::string before;
  std::string after;
  FormatOptions options = {};
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.before) << " with tab size "
       << c.options.tab_size << (c.options.insert_spaces ? ", spaces" : ", tabs");
}

class FormatLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(FormatLineTest, LaysOutAsTheExamples) {
  const Case& c = GetParam();
  EXPECT_EQ(Formatted(c.before, c.options), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FormatLineTest,
    ::testing::Values(
        // Label at 0, mnemonic at 8, operand at 16, comment at 32.
        Case{"loop: tia 5 ; five\n",
             "loop:   tia     5               ; five\n"},
        Case{"   loop   tia 5\n", "loop    tia     5\n"},
        Case{" ka\nao\n", "        ka\n        ao\n"},
        Case{"x: dn 1,2 , 3\n", "x:      dn      1,2 , 3\n"},
        // Blanks inside an operand are its own: a sum stays a sum and a
        // name with a sign in it stays one name.
        Case{"n equ 4\nn+1 equ 9\nm equ n + 1\nk equ n+1\n",
             "n       equ     4\nn+1     equ     9\nm       equ     n + 1\n"
             "k       equ     n+1\n"},
        Case{"t: dn hinibble t ,\tlonibble   t  ; x\n",
             "t:      dn      hinibble t ,\tlonibble   t ; x\n"},
        // Longer fields push the next one right, by one blank.
        Case{"a-long-label: jump a-long-label\n",
             "a-long-label: jump a-long-label\n"},
        Case{"seven7: ka\nlabel-8: ao\n", "seven7: ka\nlabel-8: ao\n"},
        Case{"t: dn 1, 2, 3, 4, 5, 6, 7, 8, 9   ; more\n",
             "t:      dn      1, 2, 3, 4, 5, 6, 7, 8, 9 ; more\n"},
        Case{"t: dn 1, 2, 3, 4, 5, 6, 7 ; c\n",
             "t:      dn      1, 2, 3, 4, 5, 6, 7 ; c\n"},
        Case{"t: dn 1, 2, 3, 4, -5 ; c\n",
             "t:      dn      1, 2, 3, 4, -5  ; c\n"},
        Case{"t: dn 1, 2, 3, 4,  -5 ; c\n",
             "t:      dn      1, 2, 3, 4,  -5 ; c\n"},
        Case{"t: dn 1, 2, 3, 4, 5, 6 ; c\n",
             "t:      dn      1, 2, 3, 4, 5, 6 ; c\n"},
        // A blank comes in only where tokens touched and stay apart.
        Case{"loop:tia 5;c\n", "loop:   tia     5               ;c\n"},
        Case{" jump$\n tia(1)\n", "        jump    $\n        tia     (1)\n"},
        // The blank between a label and its colon is the label's.
        Case{"loop :ka\n", "loop :  ka\n"},
        // No operand; a label alone; a label and a comment.
        Case{"  end  \n", "        end\n"},
        Case{"  done:  \n", "done:\n"},
        Case{"main-loop: ; top\n",
             "main-loop:                      ; top\n"},
        Case{"  ka ; one nibble\n",
             "        ka                      ; one nibble\n"},
        // A comment alone keeps its column; trailing blanks go, inner ones
        // stay; a blank line becomes empty.
        Case{"; top\n    ; four\n", "; top\n    ; four\n"},
        Case{" ka ;  a  b \t \n", "        ka                      ;  a  b\n"},
        Case{" \t  \n\n", "\n\n"},
        // Bytes above 7Fh in a comment are the comment's.
        Case{" ka ; caf\xc3\xa9\n",
             "        ka                      ; caf\xc3\xa9\n"},
        // A line error found in pass 2 leaves the tokens as pass 1 read
        // them: the line is laid out like any other.
        Case{" jump nowhere ; x\n",
             "        jump    nowhere         ; x\n"}));

INSTANTIATE_TEST_SUITE_P(
    TabsAndSizes, FormatLineTest,
    ::testing::Values(
        Case{"loop: tia 5 ; c\n", "loop:\ttia\t5\t\t; c\n", Tabs(8)},
        Case{"loop: tia 5 ; c\n", "loop:\ttia\t\t5\t\t\t\t; c\n", Tabs(4)},
        Case{"loop: tia 5 ; c\n", "loop:   tia     5               ; c\n",
             Spaces(4)},
        // Tabs in the source are counted with the client's size.
        Case{"\tka\t;c\n", "        ka                      ;c\n", Spaces(4)},
        Case{"x dn 1,\t2 ; c\n", "x       dn      1,\t2       ; c\n",
             Spaces(8)},
        Case{"x dn 1,\t2 ; c\n", "x       dn      1,\t2           ; c\n",
             Spaces(4)},
        // Where a field is longer, the next tab stop.
        Case{"label-8: ka\n", "label-8:\tka\n", Tabs(8)},
        Case{"label-8: ka\n", "label-8:\tka\n", Tabs(4)},
        Case{"a-long-label: jump $\n", "a-long-label:\tjump\t$\n", Tabs(8)},
        // Spaces where a tab would overshoot.
        Case{" ka\n", "\t\t  ka\n", Tabs(3)},
        Case{" ka\n", "        ka\n", Tabs(16)},
        Case{"x: ka\n", "x:\t\t\tka\n", Tabs(2)},
        // A lone comment's column, in the client's blanks.
        Case{"\t; c\n    ; d\n", "\t; c\n\t; d\n", Tabs(4)},
        Case{"\t; c\n", "    ; c\n", Spaces(4)},
        Case{"\t; c\n", "        ; c\n", Spaces(8)},
        Case{"  ; c\n", "  ; c\n", Tabs(8)},
        // A tab size of 0 is no size: taken as 8.
        Case{"loop: ka\n", "loop:\tka\n", Tabs(0)}));

INSTANTIATE_TEST_SUITE_P(
    LineEnds, FormatLineTest,
    ::testing::Values(
        Case{"loop: ka\r\n ao  \r\n\r\n", "loop:   ka\r\n        ao\r\n\r\n"},
        Case{" ka\r\nao\n ch", "        ka\r\n        ao\n        ch"},
        // A last line without a line end is listed only while it holds
        // something, so its blanks stay; those after a token still go.
        Case{" ka\n  \t ", "        ka\n  \t "},
        Case{" ka\r\n ao \t", "        ka\r\n        ao"}));

// Lines that stay exactly as they are, beside lines that change.
INSTANTIATE_TEST_SUITE_P(
    LeftAlone, FormatLineTest,
    ::testing::Values(
        // Errors in pass 1: the rest of the line was never read.
        Case{" ka\nloop: tai 5 ; x\n  tia   16\n ao\n",
             "        ka\nloop: tai 5 ; x\n  tia   16\n        ao\n"},
        Case{"x  ka\nx  ao\n", "x       ka\nx  ao\n"},
        // After the line that ends the source, nothing was read.
        Case{" end\n  ka  \n junk here\n", "        end\n  ka  \n junk here\n"},
        Case{"end 5\nlbl\n ka\n", "end 5\nlbl\n ka\n"},
        // Bytes that are no token of any statement, and bytes a comment
        // holds that an editor or the scanner may take for something else.
        Case{std::string(" ka \0 ; n\n ao\n", 14),
             std::string(" ka \0 ; n\n        ao\n", 21)},
        Case{std::string(" ka ; a\0b\n", 10), std::string(" ka ; a\0b\n", 10)},
        Case{" ka ; a\rb\n ao\r\r\n", " ka ; a\rb\n ao\r\r\n"},
        Case{" ka\r ao\n", " ka\r ao\n"},
        Case{"\f ka\n", "\f ka\n"},
        Case{" ka \xe9\n", " ka \xe9\n"},
        // 1Ah ends the input where it stands.
        Case{" ka\x1a junk\n ch\n", " ka\x1a junk\n ch\n"},
        Case{" ka\n ao  ; \x1a\n ch\n", "        ka\n ao  ; \x1a\n ch\n"}));

TEST(FormatTest, RangeTakesTheLinesItTouches) {
  const std::string text = " ka\n ao\n ch\n cy\n";
  const std::string k = "        ka\n", a = "        ao\n", c = "        ch\n",
                    y = "        cy\n";
  FormatOptions o;
  // A cursor: its line.
  EXPECT_EQ(Formatted(text, o, {5, 5}), " ka\n" + a + " ch\n cy\n");
  EXPECT_EQ(Formatted(text, o, {4, 4}), " ka\n" + a + " ch\n cy\n");
  // From inside one line into another.
  EXPECT_EQ(Formatted(text, o, {2, 9}), k + a + c + " cy\n");
  // Whole lines selected end at the start of the next line, which stays.
  EXPECT_EQ(Formatted(text, o, {4, 8}), " ka\n" + a + " ch\n cy\n");
  EXPECT_EQ(Formatted(text, o, {4, 12}), " ka\n" + a + c + " cy\n");
  // The whole document; a range past its end; a range given backwards.
  EXPECT_EQ(Formatted(text, o, {0, static_cast<uint32_t>(text.size())}),
            k + a + c + y);
  EXPECT_EQ(Formatted(text, o, {12, 1000}), " ka\n ao\n ch\n" + y);
  EXPECT_EQ(Formatted(text, o, {9, 2}), k + a + c + " cy\n");
}

TEST(FormatTest, EditsReplaceEachChangedLineInOrder) {
  Analysis a = Analyze("; c\n ka\nloop:   ao\n  ch\r\n", "t.asm", false);
  std::vector<Edit> edits = Format(a, {}, kAll);
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].span, a.lines[1].text);
  EXPECT_EQ(edits[0].text, "        ka");
  EXPECT_EQ(edits[1].span, a.lines[3].text);
  EXPECT_EQ(edits[1].text, "        ch");
}

// Sources for the safety test.

// A small deterministic generator, so that a failure can be run again.
class Random {
 public:
  explicit Random(uint32_t seed) : seed_(seed) {}
  double Next() {
    seed_ += 0x6d2b79f5u;
    uint32_t t = (seed_ ^ (seed_ >> 15)) * (seed_ | 1u);
    t = (t + (t ^ (t >> 7)) * (t | 61u)) ^ t;
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() * n); }
  template <typename T>
  const T& Pick(const std::vector<T>& list) {
    return list[Below(list.size())];
  }

 private:
  uint32_t seed_;
};

const std::vector<std::string> kMnemonics = {
    "ka",  "ao",  "ch",  "cy",  "am",  "ma",  "m+",  "m-",   "tia",
    "aia", "tiy", "aiy", "cia", "ciy", "cal", "jump", "org", "equ",
    "dn",  "ds",  "end", "TIA", "Jump", "tai"};
const std::vector<std::string> kOperands = {
    "0",     "1",      "5",         "9",    "15",   "16",   "-1",
    "-15",   "-16",    "0Fh",       "5fh",  "60h",  "96",   "97",
    "65535", "65536",  "99999999999", "ffh", "c",   "a",    "$",
    "loop",  "start",  "Loop",      "x+1",  "m+",   "dspr", "ends",
    "inpt",  "hinibble loop", "lonibble $", "(1 + 2) * 3", "1 / 0",
    "7 % 0", "-(3)",   "loop - 1",  "start + 2", "((((1))))", "1,2,3",
    "1, 2, 3, 4, 5, 6", "x + 1",    "1 ,\t2", "( 1+2 )*3", ""};
const std::vector<std::string> kLabels = {"loop", "start", "Loop", "x+1",
                                          "done", "table", "m+",   "ka",
                                          "a-rather-long-label"};
struct Fitting {
  std::string mnemonic;
  std::vector<std::string> operands;
};
const std::vector<Fitting> kFitting = {
    {"ka", {""}},
    {"m+", {""}},
    {"tia", {"3", "-1", "15", "c", "(1)", "$ - $"}},
    {"aiy", {"1", "-15", "2 * 3 - 7"}},
    {"cal", {"dspr", "ends"}},
    {"jump", {"loop", "start", "nowhere", "$", "done", "a-rather-long-label"}},
    {"dn",
     {"1, 2, 3", "lonibble loop", "hinibble done, 4, 5, 6, 7", "table",
      "1 , 2\t,3"}},
    {"ds", {"2"}},
    {"org", {"10h"}}};
const std::vector<std::string> kOdd = {
    std::string(1, '\0'), "\r", "\t", "\x80", "\xc3\xbc", "\xff", ";",
    ":", ",", "\"", "(", ")", "\f", "\x1a"};
// Blanks of every kind, none among them: where tokens touch, the
// formatter must see whether they may part.
const std::vector<std::string> kBlanks = {"",   " ",  " ",   "\t",
                                          "  ", "\t ", " \t ", "         "};

std::string GeneratedSource(Random& r) {
  std::vector<std::string> lines;
  size_t count = 1 + r.Below(30);
  for (size_t i = 0; i < count; ++i) {
    std::string line;
    if (r.Next() < 0.1) {
      // A blank line, a comment alone, maybe indented.
      line = r.Pick(kBlanks);
      if (r.Next() < 0.6) line += "; note" + r.Pick(kBlanks) + "x";
      lines.push_back(line + r.Pick(kBlanks));
      continue;
    }
    if (r.Next() < 0.3) line += r.Pick(kBlanks);
    if (r.Next() < 0.35) {
      line += r.Pick(kLabels) + (r.Next() < 0.8 ? std::to_string(i) : "");
      if (r.Next() < 0.2) line += r.Pick(kBlanks);
      if (r.Next() < 0.7) line += ":";
    }
    line += r.Next() < 0.8 ? r.Pick(kBlanks) : std::string(" ");
    if (r.Next() < 0.93) {
      // Mostly well formed, so that pass 2 runs; a jump or dn to a label
      // that may not exist fails there.
      const Fitting& fitting = r.Pick(kFitting);
      line += fitting.mnemonic + (r.Next() < 0.9 ? " " : r.Pick(kBlanks)) +
              r.Pick(fitting.operands);
    } else {
      if (r.Next() < 0.9) line += r.Pick(kMnemonics);
      if (r.Next() < 0.8) line += r.Pick(kBlanks) + r.Pick(kOperands);
    }
    if (r.Next() < 0.01) line += r.Pick(kOdd);
    if (r.Next() < 0.3) {
      line += r.Pick(kBlanks) + ";" + r.Pick(kBlanks) + "note";
      if (r.Next() < 0.05) line += r.Pick(kOdd);
    }
    if (r.Next() < 0.2) line += r.Pick(kBlanks);
    lines.push_back(line);
  }
  std::string ending = r.Next() < 0.2 ? "\r\n" : "\n";
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += ending;
    text += lines[i];
  }
  if (r.Next() < 0.8) text += ending;
  return text;
}

std::string MutatedSource(Random& r, const std::vector<std::string>& samples) {
  std::string bytes = r.Pick(samples);
  size_t edits = 1 + r.Below(4);
  for (size_t i = 0; i < edits && !bytes.empty(); ++i) {
    size_t at = r.Below(bytes.size());
    double what = r.Next();
    if (what < 0.25) {
      bytes.erase(at, 1 + r.Below(8));
    } else if (what < 0.45) {
      bytes[at] = static_cast<char>(r.Below(256));
    } else if (what < 0.6) {
      bytes.insert(at, r.Pick(kOperands) + " ");
    } else if (what < 0.8) {
      bytes.insert(at, r.Pick(kBlanks));
    } else if (what < 0.9) {
      bytes.resize(at);  // a source cut short
    } else {
      // A line copied elsewhere: a label defined twice, a full image.
      size_t start = bytes.rfind('\n', at);
      start = start == std::string::npos ? 0 : start + 1;
      size_t end = bytes.find('\n', at);
      end = end == std::string::npos ? bytes.size() : end + 1;
      bytes.insert(r.Below(bytes.size()), bytes.substr(start, end - start));
    }
  }
  return bytes;
}

// In the order of their paths, which the mutations pick from.
std::vector<std::string> SampleSources() {
  std::vector<test::Sample> samples = test::SampleSources(NIBL_SOURCE_DIR);
  std::sort(samples.begin(), samples.end(),
            [](const test::Sample& x, const test::Sample& y) { return x.name < y.name; });
  std::vector<std::string> sources;
  for (test::Sample& sample : samples) {
    sources.push_back(std::move(sample.bytes));
  }
  return sources;
}

// Each listing line up to column 12, where the source text starts.
std::vector<std::string> ListingNibbles(const std::string& listing) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < listing.size()) {
    size_t lf = listing.find('\n', at);
    if (lf == std::string::npos) lf = listing.size();
    lines.push_back(listing.substr(at, std::min<size_t>(lf - at, 12)));
    at = lf + 1;
  }
  return lines;
}

std::string WithoutBlanks(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return c == ' ' || c == '\t'; }),
             text.end());
  return text;
}

TEST(FormatSafetyTest, FormattedSourcesAssembleAsTheOriginals) {
  std::vector<std::string> samples = SampleSources();
  ASSERT_GE(samples.size(), 10u) << "the sample sources are missing";
  std::vector<std::string> sources = samples;
  Random r(20240611);
  for (int i = 0; i < 400; ++i) sources.push_back(GeneratedSource(r));
  for (int i = 0; i < 250; ++i) sources.push_back(MutatedSource(r, samples));

  const std::vector<FormatOptions> all_options = {
      Spaces(2), Spaces(4), Spaces(8), Tabs(2), Tabs(4), Tabs(8)};
  int clean = 0, pass1 = 0, pass2 = 0;
  size_t changed_lines = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    SCOPED_TRACE("source " + std::to_string(i) + ": " +
                 ::testing::PrintToString(source));
    Assembly before = AssembleInMemory(source, "t.asm");
    if (before.status == 0) {
      ++clean;
    } else if (std::any_of(before.errors.begin(), before.errors.end(),
                           [](const LineError& e) { return e.pass == 1; })) {
      ++pass1;
    } else {
      ++pass2;
    }
    Analysis analysis = Analyze(source, "t.asm", false);
    for (const FormatOptions& options : all_options) {
      SCOPED_TRACE("tab size " + std::to_string(options.tab_size) +
                   (options.insert_spaces ? ", spaces" : ", tabs"));
      std::vector<Edit> edits = Format(analysis, options, kAll);
      changed_lines += edits.size();
      std::string formatted = Apply(analysis, edits);
      // Only blanks changed.
      ASSERT_EQ(WithoutBlanks(formatted), WithoutBlanks(source));

      Assembly after = AssembleInMemory(formatted, "t.asm");
      ASSERT_EQ(after.messages, before.messages) << formatted;
      ASSERT_EQ(after.status, before.status) << formatted;
      ASSERT_EQ(after.dump, before.dump) << formatted;
      ASSERT_EQ(after.simulator, before.simulator) << formatted;
      ASSERT_EQ(ListingNibbles(after.listing), ListingNibbles(before.listing))
          << formatted;

      // Formatted once, it stays as it is.
      Analysis again = Analyze(formatted, "t.asm", false);
      std::vector<Edit> more = Format(again, options, kAll);
      ASSERT_TRUE(more.empty())
          << "formatting again changes " << more.size() << " lines of\n"
          << formatted << "first into "
          << ::testing::PrintToString(more.front().text);
    }
  }
  // The sources must reach every outcome and give the formatter work, or
  // the comparison proves little.
  EXPECT_GT(clean, 50);
  EXPECT_GT(pass1, 50);
  EXPECT_GT(pass2, 10);
  EXPECT_GT(changed_lines, 10000u);
  std::printf("%zu sources (%d clean, %d failed in pass 1, %d in pass 2), "
              "%zu lines changed\n",
              sources.size(), clean, pass1, pass2, changed_lines);
}

}  // namespace
}  // namespace nibl
