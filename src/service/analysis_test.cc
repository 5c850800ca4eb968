#include "service/analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/instructions.h"
#include "service/explain.h"
#include "source/errors.h"
#include "source/source.h"
#include "test_util.h"

namespace nibl {
namespace {

std::string MessagesOf(const Analysis& a) {
  std::string out;
  for (const Diagnostic& d : a.diagnostics) out += d.message + "\n";
  return out;
}

// What the service says of a source against what the passes print when no
// one watches: messages, listing and files the same, every span inside the
// text, tokens in order and apart, each error on its own line.
void ExpectExact(const std::string& name, const std::string& text) {
  SCOPED_TRACE(name);
  Assembly plain = AssembleInMemory(text, "prog.asm");
  Analysis a = Analyze(text, "prog.asm", true);
  EXPECT_EQ(a.assembly.status, plain.status);
  EXPECT_EQ(a.assembly.listing, plain.listing);
  EXPECT_EQ(a.assembly.messages, plain.messages);
  EXPECT_EQ(a.assembly.dump, plain.dump);
  EXPECT_EQ(a.assembly.simulator, plain.simulator);
  EXPECT_EQ(MessagesOf(a), plain.messages);
  if (plain.errors.empty() || plain.errors.front().pass == 2) {
    EXPECT_EQ(test::ListingOf(a), plain.listing);
  } else {
    // No pass 2: nothing listed, and no nibbles given.
    EXPECT_TRUE(a.nibbles.empty());
  }
  ASSERT_EQ(a.diagnostics.size(), plain.errors.size());
  for (size_t i = 0; i < a.diagnostics.size(); ++i) {
    const Diagnostic& d = a.diagnostics[i];
    EXPECT_EQ(d.line, plain.errors[i].line);
    EXPECT_EQ(d.code, plain.errors[i].code);
    EXPECT_EQ(d.pass, plain.errors[i].pass);
    EXPECT_LE(d.span.begin, d.span.end);
    EXPECT_LE(d.span.end, a.text.size());
    EXPECT_FALSE(d.explanation.empty()) << d.message;
    if (d.token_code != TOKEN_EOF) {
      EXPECT_EQ(a.LineAt(d.span.begin).number, d.line) << d.message;
    }
  }
  uint32_t last_end = 0;
  for (const Token& token : a.tokens) {
    EXPECT_LE(last_end, token.span.begin);
    EXPECT_LT(token.span.begin, token.span.end);
    EXPECT_LE(token.span.end, a.text.size());
    last_end = token.span.end;
  }
  for (const LabelInfo& label : a.labels) {
    EXPECT_NE(a.FindLabel(a.NameOf(label)), nullptr);
    EXPECT_EQ(a.LineAt(label.definition.begin).number, label.line);
  }
}

TEST(AnalysisTest, SayExactlyWhatTheCommandLinePrints) {
  std::vector<test::Sample> samples = test::SampleSources(NIBL_SOURCE_DIR);
  ASSERT_FALSE(samples.empty());
  for (const test::Sample& sample : samples) ExpectExact(sample.name, sample.bytes);
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    ExpectExact("generated " + std::to_string(seed), test::GeneratedSource(seed));
  }
}

// The part of each token, written as the kinds' initials under the line:
// d definition, r reference, m mnemonic, i directive, s subroutine,
// f nibble function, n number, o operator, l location, c comment, x other.
std::string KindsOf(const std::string& line) {
  Analysis a = Analyze(line + "\n", "t.asm", false);
  static constexpr char kInitials[] = "xdrmisfnolc";
  std::string out;
  for (const Token& token : a.tokens) {
    out += kInitials[static_cast<int>(token.kind)];
    out += ':';
    out += a.TextOf(token.span);
    out += ' ';
  }
  return out;
}

TEST(AnalysisTest, EveryTokenHasItsPart) {
  struct Case {
    const char* line;
    const char* kinds;
  };
  const Case kCases[] = {
      {"loop: tia 5 ; set", "d:loop o:: m:tia n:5 c:; set "},
      {" jump loop+1", "m:jump r:loop+1 "},
      {" dn hinibble x + $, lonibble(0Fh)",
       "i:dn f:hinibble r:x o:+ l:$ o:, f:lonibble o:( n:0Fh o:) "},
      {" cal DEM+", "m:cal s:DEM+ "},
      {"x equ 3 * (2 - 1) % 2", "d:x i:equ n:3 o:* o:( n:2 o:- n:1 o:) o:% n:2 "},
      // After an error the rest of the line is not read: only its comment.
      {"tai 3 4 ; typo", "d:tai n:3 c:; typo "},
      {"loop: jmp 5", "d:loop o:: x:jmp "},
      {"; alone", "c:; alone "},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(KindsOf(c.line), c.kinds) << c.line;
}

struct ErrorCase {
  const char* source;
  const char* at;         // the text of the span
  const char* explained;  // a part of the explanation
};

void ExpectError(const ErrorCase& c) {
  Analysis a = Analyze(c.source, "t.asm", false);
  ASSERT_FALSE(a.diagnostics.empty()) << c.source;
  const Diagnostic& d = a.diagnostics.back();
  EXPECT_EQ(a.TextOf(d.span), c.at) << c.source;
  EXPECT_NE(d.explanation.find(c.explained), std::string::npos)
      << c.source << "\n" << d.explanation;
}

TEST(AnalysisTest, ErrorsAreAtTheirTokenWithAReason) {
  const ErrorCase kCases[] = {
      // A misspelt mnemonic is taken as a label: the mark is on it.
      {"tai 3\n", "tai", "Did you mean `tia`?"},
      {"loop: jmp loop\n", "jmp", "Did you mean `jump`?"},
      {" tia 20\n", "20", "20 (14h)"},
      {" tia 3 + 4 * 5 ; far\n", "3 + 4 * 5", "-15 to 15"},
      {" tia\n", "", "the line ends here"},
      {" cal inpt\n", "inpt", "refuses"},
      {" cal dspx\n", "dspx", "Did you mean `dspr`?"},
      {" cal 3\n", "3", "subroutine name"},
      {"loop: ka\n tia lopp\n", "lopp", "Did you mean `loop`, on line 1?"},
      // The closest of two near labels, whichever comes first.
      {"alphab: ka\nalphyz: ka\n tia alphax\n", "alphax",
       "Did you mean `alphab`, on line 1?"},
      {"alphyz: ka\nalphab: ka\n tia alphax\n", "alphax",
       "Did you mean `alphab`, on line 2?"},
      {" tia later\nlater: ka\n", "later", "defined further down, on line 2"},
      {"x equ 1\n jump x+1\n", "x+1", "`x + 1`"},
      {" ka 5\n", "5", "takes no operand"},
      // A byte that shows nothing is named by its value.
      {" ka \x01\n", "\x01", "so the byte 01h cannot follow it"},
      {" ka \x1f\n", "\x1f", "so the byte 1fh cannot follow it"},
      {" ka \r x\n", "\r", "so a carriage return (0dh) cannot follow it"},
      {" equ 5\n", "equ", "no label"},
      {"loop: ka\nloop: ao\n", "loop", "on line 1"},
      {" tia 5 / (3 - 3)\n", "(3 - 3)", "divisor"},
      {" dn --5\n", "-", "minus sign"},
      {" org 96\n", "96", "0 to 95"},
      {" jump 97\n", "97", "0 to 96"},
      {" org 5ch\n ds 5\n", "5", "5ch"},
      // The operand ends where its expression does: what follows is not it.
      {" org 5ch\n ds 8\n", "8", "`ds 8` from 5ch"},
      {" org 5ch\n ds 8 x\n", "8", "`ds 8` from 5ch"},
      {" org 5fh\n tia 5\n", "tia", "image is full"},
      {" org 5eh\n dn 1, 2, 3\n", "3", "image is full"},
      {" dn 1, x - 20\nx equ 2\n", "x - 20", "-18"},
      {" dn 1, nowhere\n", "nowhere", "not a defined label"},
      {" tia 12ab\n", "12ab", "12abh"},
      {"ka:\n", ":", "cannot be a label"},
      {"3 ka\n", "3", "none of them"},
      {"a: ka\n", "a", "hexadecimal digit"},
  };
  for (const ErrorCase& c : kCases) ExpectError(c);
}

TEST(AnalysisTest, LinesKnowTheirAddressesAndNibbles) {
  Analysis a = Analyze(
      "start: tia 3\n jump start\n dn 1, 2, 3, 4, 5\n org 10h\n cal dspr\n",
      "t.asm", false);
  ASSERT_EQ(a.lines.size(), 6u);
  EXPECT_EQ(LineHint(a, a.lines[0]), "00:8 3");
  EXPECT_EQ(LineHint(a, a.lines[1]), "02:f 0 0");
  EXPECT_EQ(LineHint(a, a.lines[2]), "05:1 2 3 4 5");
  EXPECT_EQ(LineHint(a, a.lines[3]), "");
  EXPECT_EQ(LineHint(a, a.lines[4]), "10:e d");
  EXPECT_EQ(a.lines[5].address, -1);  // the empty line after the last one
  const Line& jump = a.lines[1];
  ASSERT_EQ(jump.count, 3);
  EXPECT_EQ(a.nibbles[jump.first_nibble].role, NibbleRole::kCode);
  EXPECT_EQ(a.nibbles[jump.first_nibble + 1].role, NibbleRole::kAddressHigh);
  EXPECT_EQ(a.nibbles[jump.first_nibble + 2].role, NibbleRole::kAddressLow);
  EXPECT_EQ(a.nibbles[a.lines[4].first_nibble + 1].role,
            NibbleRole::kSubroutine);

  // After a pass-1 failure only pass 1's addresses are known.
  a = Analyze(" tia 3\n tia 99\n aia 1\n", "t.asm", false);
  EXPECT_TRUE(a.nibbles.empty());
  EXPECT_EQ(a.lines[2].address, 2);
  EXPECT_EQ(LineHint(a, a.lines[2]), "02:");
  EXPECT_EQ(LineHint(a, a.lines[1]), "");
}

TEST(AnalysisTest, LabelsWithTheirUses) {
  Analysis a = Analyze(
      "n equ 5\n ka\nloop: tia n\n jump loop\n jump loop\nloop: ka\nidle: ka\n",
      "t.asm", false);
  ASSERT_EQ(a.labels.size(), 3u);
  const LabelInfo* loop = a.FindLabel("loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->line, 3);
  EXPECT_EQ(loop->value, 1);
  EXPECT_FALSE(loop->by_equ);
  EXPECT_EQ(loop->reference_count, 2u);
  EXPECT_EQ(loop->redefinition_count, 1u);
  EXPECT_EQ(a.LineNumberAt(a.tokens[a.RedefinitionsOf(*loop)[0]].span.begin), 6);
  const LabelInfo* n = a.FindLabel("n");
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->by_equ);
  EXPECT_EQ(n->value, 5);
  EXPECT_EQ(a.FindLabel("idle")->reference_count, 0u);
  EXPECT_EQ(a.FindLabel("Loop"), nullptr);  // labels keep their case
}

TEST(AnalysisTest, NamesLongerThanTheTableKeepsAreOneLabel) {
  std::string name(100, 'q');
  Analysis a = Analyze(name + " ka\n jump " + name.substr(0, 79) + "x\n",
                       "t.asm", false);
  ASSERT_EQ(a.labels.size(), 1u);
  EXPECT_EQ(a.labels[0].reference_count, 1u);
  EXPECT_EQ(a.NameOf(a.labels[0]).size(), 79u);
}

TEST(AnalysisTest, LineEndsAndCutInput) {
  // CR LF, a lone CR and a 0x1A byte that ends the input.
  Analysis a = Analyze("ka\r\n ao ; x\r\nch\x1a tia 5\ncy\n", "t.asm", true);
  ExpectExact("line ends", a.text);
  ASSERT_EQ(a.lines.size(), 5u);
  EXPECT_EQ(a.TextOf(a.lines[0].text), "ka");
  EXPECT_EQ(a.TextOf(a.lines[2].text), "ch");
  EXPECT_EQ(a.lines[3].address, -1);  // past the end of the input
}

TEST(AnalysisTest, OperandRangeOfEachKindOfRow) {
  // The words the explanations use, for a page that lists them apart.
  const struct {
    const char* name;
    const char* range;  // null for a row that takes no operand
  } kCases[] = {{"ka", nullptr},
                {"tia", "an immediate from -15 to 15"},
                {"cal", "a subroutine name"},
                {"jump", "an address from 0 to 96 (60h)"},
                {"equ", "a value from 0 to 95 (5fh)"},
                {"end", nullptr}};
  for (const auto& c : kCases) {
    const Instruction* row = FindInstruction(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    const char* range = OperandRange(*row);
    if (c.range == nullptr) {
      EXPECT_EQ(range, nullptr) << c.name;
    } else {
      ASSERT_NE(range, nullptr) << c.name;
      EXPECT_STREQ(range, c.range);
      EXPECT_NE(DescribeInstruction(*row).find(c.range), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace nibl
