// One statement at a time, in-process, so that what a failing statement
// stored before it failed is visible in the image.
#include "assembler/instructions.h"

#include <gtest/gtest.h>

#include <string>

#include "assembler/labels.h"
#include "driver/driver.h"
#include "object/object.h"
#include "source/source.h"
#include "test_util.h"

namespace nibl {
namespace {

// A row that expects success ends after the location counter, since the last two members have
// defaults. A row that expects an error gives the message too, and the pass only when it is 2.
struct StatementCase {
  const char* setup;  // lines before the statement, each ending in "\n"
  const char* statement;
  int32_t at;                // where the nibbles below are expected
  // A stored f looks the same as an untouched nibble here, so for "dn 65535" only the location
  // counter, 0x21 after 0x20, tells that a nibble was stored.
  const char* stored;        // hex digits; every other address holds f
  int32_t after;             // the location counter after the statement
  const char* message = "";  // the line error, if any
  // Jump and dn operands are tested for range in pass 2, so "dn 16" gets through pass 1. Immediate
  // operands and those of org, equ and ds already fail in pass 1.
  int pass = 1;              // the pass that reports it
};

// GoogleTest finds this by argument-dependent lookup and shows the source text for a failing case
// instead of the raw bytes of the struct. It has to stay in the namespace of StatementCase to be
// found.
void PrintTo(const StatementCase& c, std::ostream* os) {
  *os << c.setup << c.statement;
}

class StatementTest : public ::testing::TestWithParam<StatementCase> {};

// The setup lines must assemble without error, because one message at most is expected and its
// line number is worked out from the setup alone.
TEST_P(StatementTest, StoresAndReports) {
  const StatementCase& c = GetParam();
  std::string source = std::string(c.setup) + c.statement + "\n";
  test::Assembly a = test::AssembleText(source);

  std::string expected_message;
  if (*c.message != '\0') {
    // The error is expected on the first line after the setup: "org 5Fh\nka\n" holds two newlines,
    // so the line is 3. In a statement of several lines, the first one must therefore be the one
    // that fails.
    int line = 1;
    for (const char* p = c.setup; *p; ++p) line += *p == '\n';
    expected_message = "nibl: test.asm: Line " + std::to_string(line) + ": " +
                       c.message + ".\n";
  }
  EXPECT_EQ(a.messages, expected_message);
  if (*c.message != '\0') {
    EXPECT_EQ(a.pass1_errors, c.pass == 1 ? 1 : 0);
    // An error in pass 1 leaves -1 here, not 0, which keeps it apart from a second pass that ran
    // and found nothing.
    EXPECT_EQ(a.pass2_errors, c.pass == 2 ? 1 : -1);
  } else {
    EXPECT_EQ(a.pass2_errors, 0);
  }
  std::string digits(96, 'f');
  // As many digits are taken out as are put in, so the image keeps its 96 digits: "12f" at 0x20
  // overwrites digits 32 to 34. With nothing stored, all of them stay f and the address does not
  // matter.
  digits.replace(c.at, std::string(c.stored).size(), c.stored);
  EXPECT_EQ(a.dump, test::DumpOf(digits));
  // This catches what the image cannot show, such as "ds 3" moving from 0x10 to 0x13 without
  // storing a nibble.
  EXPECT_EQ(a.location, c.after);
}

// Several cases pin down what is stored before a failure. "jump 0" at 5Eh stores its code nibble,
// then has one nibble left for a two-nibble address and stores neither half. "dn 1, 2, 16" keeps 1
// and 2, as each item is stored before the next is read. Others show where operands differ: 65535
// is refused by cia, which tests the whole value, but is -1 to dn, which looks at the low 16 bits.
// Likewise "tia 1 / 0" keeps its own message, while dn turns any evaluator error into an operand
// error.
INSTANTIATE_TEST_SUITE_P(
    Instructions, StatementTest,
    ::testing::Values(
        StatementCase{"", "ka", 0, "0", 0x01},
        StatementCase{"org 1\n", "m-", 0x01, "7", 0x02},
        StatementCase{"", "KA", 0, "0", 0x01},
        StatementCase{"", "ao\nch\ncy\nam\nma\nm+\nm-", 0, "1234567", 7},
        StatementCase{"org 2\n", "tia 5", 0x02, "85", 0x04},
        StatementCase{"org 4\n", "aia -1", 0x04, "9f", 0x06},
        StatementCase{"org 6\n", "ciy -15", 0x06, "d1", 0x08},
        StatementCase{"", "tiy 15\naiy 0\ncia 1\nTiA 2", 0, "afb0c182", 8},
        StatementCase{"org 8\n", "tiy 16", 0, "", 0x08, "Interger overflow"},
        StatementCase{"org 8\n", "tia -16", 0, "", 0x08, "Interger overflow"},
        StatementCase{"org 8\n", "cia 65535", 0, "", 0x08, "Interger overflow"},
        StatementCase{"org 8\n", "cia 256 * 256 + 3", 0, "", 0x08,
                      "Interger overflow"},
        StatementCase{"", "tia later\nlater", 0, "", 0, "Label not defined"},
        StatementCase{"org 8\n", "cal rsto", 0x08, "e0", 0x0A},
        StatementCase{"org 0Ah\n", "cal DEM+", 0x0A, "ef", 0x0C},
        StatementCase{"", "cal dem-\ncal dspr\ncal ends", 0, "eeede7", 6},
        StatementCase{"org 0Ch\n", "cal inpt", 0, "", 0x0C, "Operand error"},
        StatementCase{"org 0Ch\n", "cal 3", 0, "", 0x0C, "Operand error"},
        StatementCase{"org 0Ch\n", "cal dem -", 0, "", 0x0C, "Operand error"},
        StatementCase{"org 0Ch\n", "cal", 0, "", 0x0C, "Operand error"},
        StatementCase{"org 0Ch\n", "cal rsto rsto", 0x0C, "e0", 0x0E,
                      "Syntax error"},
        StatementCase{"org 10h\n", "jump 5Ah", 0x10, "f5a", 0x13},
        StatementCase{"org 10h\n", "jump 96", 0x10, "f60", 0x13},
        StatementCase{"org 10h\n", "jump 97", 0, "", 0x10,
                      "Too many instructions", 2},
        StatementCase{"org 10h\n", "jump -1", 0, "", 0x10,
                      "Too many instructions", 2},
        StatementCase{"org 10h\n", "jump $", 0x10, "f10", 0x13},
        StatementCase{"org 5Eh\n", "jump 0", 0x5E, "f", 0x5F,
                      "Too many instructions"},
        StatementCase{"org 5Fh\n", "jump 0", 0x5F, "f", 0x60,
                      "Too many instructions"},
        StatementCase{"", "org 20h", 0, "", 0x20},
        StatementCase{"org 20h\n", "org 96", 0, "", 0x20,
                      "Too many instructions"},
        StatementCase{"", "n equ 5\ndn n", 0, "5", 1},
        StatementCase{"", "equ 5", 0, "", 0, "Syntax error"},
        StatementCase{"", "n equ 96", 0, "", 0, "Too many instructions"},
        StatementCase{"org 20h\n", "dn 1, 2, 0Fh", 0x20, "12f", 0x23},
        StatementCase{"org 0Eh\n", "dn lonibble $, lonibble $", 0x0E, "ef",
                      0x10},
        StatementCase{"org 20h\n", "dn -15, -1", 0x20, "1f", 0x22},
        StatementCase{"org 20h\n", "dn 65535", 0x20, "f", 0x21},
        StatementCase{"org 20h\n", "dn 256 * 256 + 3", 0x20, "3", 0x21},
        StatementCase{"org 20h\n", "dn 16", 0, "", 0x20, "Interger overflow",
                      2},
        StatementCase{"org 20h\n", "dn -16", 0, "", 0x20, "Interger overflow",
                      2},
        StatementCase{"org 20h\n", "dn 1 / 0", 0, "", 0x20, "Operand error", 2},
        StatementCase{"org 20h\n", "dn never", 0, "", 0x20, "Operand error", 2},
        StatementCase{"org 20h\n", "dn 1, 2, 16", 0x20, "12", 0x22,
                      "Interger overflow", 2},
        StatementCase{"org 20h\n", "dn 1,", 0x20, "1", 0x21, "Operand error"},
        StatementCase{"org 20h\n", "dn", 0, "", 0x20, "Operand error"},
        StatementCase{"org 20h\n", "dn 1 2", 0x20, "1", 0x21, "Syntax error"},
        StatementCase{"org 5Fh\n", "dn 1, 2", 0x5F, "1", 0x60,
                      "Too many instructions"},
        StatementCase{"org 10h\n", "ds 3", 0, "", 0x13},
        StatementCase{"org 5Ch\n", "ds 4", 0, "", 0x60},
        StatementCase{"org 5Ch\n", "ds 5", 0, "", 0x5C,
                      "Too many instructions"},
        StatementCase{"", "ds 96", 0, "", 0, "Too many instructions"},
        StatementCase{"", "ds -1", 0, "", 0, "Too many instructions"},
        StatementCase{"org 5Fh\n", "tia 5", 0x5F, "8", 0x60,
                      "Too many instructions"},
        StatementCase{"org 5Fh\nka\n", "ka", 0x5F, "0", 0x60,
                      "Too many instructions"},
        StatementCase{"", "ka 5", 0, "0", 0x01, "Syntax error"},
        StatementCase{"", "ka:", 0, "0", 0x01, "Syntax error"},
        StatementCase{"", "end\nka", 0, "", 0},
        StatementCase{"", "org", 0, "", 0, "Operand error"},
        StatementCase{"", "tia", 0, "", 0, "Operand error"},
        StatementCase{"", "tia 1 / 0", 0, "", 0, "Divide by zero"},
        StatementCase{"", "org y", 0, "", 0, "Label not defined"},
        // Forward references are placeholders in pass 1: only pass 2 tests
        // their range and divides by them.
        StatementCase{"", "jump x - 1\nx equ 20h", 0, "f1f", 3},
        StatementCase{"", "jump x - 1\nx equ 0", 0, "", 0,
                      "Too many instructions", 2},
        StatementCase{"", "dn x - 20\nx equ 21", 0, "1", 1},
        StatementCase{"", "dn x - 20\nx equ 0", 0, "", 0, "Interger overflow",
                      2},
        StatementCase{"", "dn 10 / x\nx equ 2", 0, "5", 1},
        StatementCase{"", "dn 10 / x\nx equ 0", 0, "", 0, "Operand error", 2},
        StatementCase{"", "jump 10 / x\nx equ 0", 0, "", 0, "Divide by zero",
                      2},
        StatementCase{"", "jump (", 0, "", 0, "Operand error"}));

TEST(EquTest, OwnLabelSeesThePassOneResultInPassTwo) {
  // In pass 1 n holds its location until equ stores into it; pass 2 does
  // not reset it.
  test::Assembly a = test::AssembleText("org 10h\nn equ n + 1\n");
  EXPECT_EQ(a.messages, "");
  ASSERT_NE(FindLabel("n"), nullptr);
  // Pass 1 defines n as 10h and equ makes it 11h; pass 2 reads 11h and stores 12h. Setting the
  // label to its location again in pass 2 would give 0x11.
  EXPECT_EQ(FindLabel("n")->value, 0x12);
}

TEST(LabelTest, ALabelAfterAFullImageIs96) {
  test::Assembly a = test::AssembleText("org 5Fh\nka\nfull\n");
  EXPECT_EQ(a.messages, "");
  ASSERT_NE(FindLabel("full"), nullptr);
  // The ka at 5Fh fills the last nibble, so the location counter stands one past the image.
  // DefineLabel takes it without a range test, and a jump accepts 96 as a target.
  EXPECT_EQ(FindLabel("full")->value, 96);
}

// Running pass 1 alone first makes its placeholders visible in the image, before the full assembly
// overwrites them.
TEST(WorkedExampleTest, BothPasses) {
  const char* source =
      "      org 10h\n"
      "loop: tia 5\n"
      "      cal dspr\n"
      "      jump loop\n"
      "n     equ 3\n"
      "      dn n, lonibble $, -1\n"
      "      ds 2\n"
      "      end\n";
  // Pass 1 reads loop and n as 0.
  test::ResetAll();
  InitSourceText(source);
  ASSERT_TRUE(InitObject());
  EXPECT_EQ(RunPass(1, nullptr), 0);
  // The jump address is 00 although loop is already defined, because a lookup that is not strict
  // gives 0 in pass 1 for any label. The second dn item is already right: "$" is 18h there, so its
  // low nibble is 8.
  EXPECT_EQ(DumpText(), test::DumpOf(std::string(16, 'f') + "85edf00" + "08f"));

  // The labels of the run above must be gone by now, or pass 1 would refuse loop as redefined.
  test::Assembly a = test::AssembleText(source);
  EXPECT_EQ(a.messages, "");
  // Only what came from labels has changed: the address from 00 to 10, and the first dn item from
  // 0 to 3.
  EXPECT_EQ(a.dump, test::DumpOf(std::string(16, 'f') + "85edf10" + "38f"));
  // The dn items end at 19h, and ds moves the counter over two more nibbles, from 1Ah to 1Ch.
  EXPECT_EQ(a.location, 0x1C);
  // Lines that store nothing, such as equ and ds, have blanks in place of the address and nibbles,
  // so the source text starts in the same column throughout.
  EXPECT_EQ(a.listing,
            "                  org 10h\n"
            "10:8 5      loop: tia 5\n"
            "12:e d            cal dspr\n"
            "14:f 1 0          jump loop\n"
            "            n     equ 3\n"
            "17:3 8 f          dn n, lonibble $, -1\n"
            "                  ds 2\n"
            "                  end\n");
}

}  // namespace
}  // namespace nibl
