// Whole sources through the built program: listing, line errors and exit
// status for labels, blank lines, comments and malformed lines.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace nibl {
namespace {

// Feeds assembler sources to the built nibl program and checks what it prints and how it exits.
// The tables below hold a source with the listing and messages it must give, and one parameterized
// test writes the source to a scratch directory, runs the program there and compares the results.
// Small builders make the columns of lines without code and the deeply nested operands, so that
// expected text need not be typed out. Expected strings must match to the byte, column padding and
// line feeds included. Cases share no state, since every run has a directory of its own.
struct SourceCase {
  // Printed when a case fails. It is free text and may hold spaces because the suites pass no name
  // generator: gtest numbers the cases by position, so one inserted in the middle renumbers those
  // after it.
  const char* what;
  // A std::string and not a C string, because one case puts NUL bytes in the source and they have
  // to reach the file.
  std::string source;
  // Standard output in full. It is empty when pass 1 finds an error, even if other lines are good;
  // after errors found only in pass 2 it still holds the lines that assembled.
  std::string listing;
  std::string errors;  // standard error; the source is named t.asm
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// SourceCase. Without it a failure would show the raw bytes of the struct in place of the
// description.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

class SourceCaseTest : public ::testing::TestWithParam<SourceCase> {};

// Runs once for every SourceCase in the suites instantiated below. The checks are EXPECTs, so a
// single failure reports listing, messages and status together.
TEST_P(SourceCaseTest, ListingAndMessages) {
  const SourceCase& c = GetParam();
  test::TempDir dir;
  test::WriteFile(dir.File("t.asm"), c.source);
  // The program is given the bare name t.asm, with the scratch directory passed separately. That
  // keeps the random path out of the messages, which the tables spell as "nibl: t.asm: ...".
  test::RunResult r = test::RunNibl(dir.path(), {"t.asm"});
  EXPECT_EQ(r.out, c.listing);
  EXPECT_EQ(r.err, c.errors);
  // The status is derived from the expected messages, not stored: one message or more means 1,
  // none means 0. A case that prints to standard error and yet succeeds can't be expressed in
  // these tables.
  EXPECT_EQ(r.status, c.errors.empty() ? 0 : 1);
}

// The listing of a line that puts no nibble in the image, such as a label, comment, equ, org or
// end. The 12 blanks are as wide as the address and code columns: "00:0" and 8 spaces before ka.
// The caller supplies the line feed, as in Listed("x\n").
std::string Listed(const std::string& line) { return "            " + line; }

// With "1" and "2" appended this gives two names of 80 characters that differ only in the last, so
// the second counts as a redefinition. It stands above the suite that uses it so that it is
// initialized first.
const std::string kLong79(79, 'q');

INSTANTIATE_TEST_SUITE_P(
    Labels, SourceCaseTest,
    ::testing::Values(
        SourceCase{"empty source", "", "", ""},
        SourceCase{"labels, comments and blank lines",
                   "top\n  ; note\n\n \t \nend_: ; colon and comment\n",
                   Listed("top\n") + Listed("  ; note\n") + Listed("\n") +
                       Listed(" \t \n") + Listed("end_: ; colon and comment\n"),
                   ""},
        SourceCase{"a name after a label", "one\ntwo:\nfoo bar\nlast\n", "",
                   "nibl: t.asm: Line 3: Syntax error.\n"},
        SourceCase{"redefined label keeps going", "loop\nLoop\nloop\nx y\n", "",
                   "nibl: t.asm: Line 3: Label name redefined.\n"
                   "nibl: t.asm: Line 4: Syntax error.\n"},
        // y must be defined by its own line for the strict reference to it.
        SourceCase{"the line after a redefinition stands, label and all",
                   "x\nx\ny: ka\ntia y\n", "",
                   "nibl: t.asm: Line 2: Label name redefined.\n"},
        SourceCase{"tokens that cannot begin a line",
                   "5\na:\n:\nx::\n,\n12ab\n$\n", "",
                   "nibl: t.asm: Line 1: Syntax error.\n"
                   "nibl: t.asm: Line 2: Syntax error.\n"
                   "nibl: t.asm: Line 3: Syntax error.\n"
                   "nibl: t.asm: Line 4: Syntax error.\n"
                   "nibl: t.asm: Line 5: Syntax error.\n"
                   "nibl: t.asm: Line 6: Syntax error.\n"
                   "nibl: t.asm: Line 7: Syntax error.\n"},
        SourceCase{"a label defined on a faulty line stays defined", "x::\nx\n",
                   "",
                   "nibl: t.asm: Line 1: Syntax error.\n"
                   "nibl: t.asm: Line 2: Label name redefined.\n"},
        SourceCase{"names agree in their first 79 characters",
                   kLong79 + "1\n" + kLong79 + "2\n", "",
                   "nibl: t.asm: Line 2: Label name redefined.\n"},
        SourceCase{"last line without a line feed", "x\ny",
                   Listed("x\n") + Listed("y\n"), ""},
        SourceCase{"last line without a line feed, faulty", "x\ny z", "",
                   "nibl: t.asm: Line 2: Syntax error.\n"},
        SourceCase{"CR LF line ends", "x\r\ny ; c\r\n",
                   Listed("x\n") + Listed("y ; c\n"), ""},
        SourceCase{"blank lines ended by CR LF", "\r\nx\r\n\r\n\r\ny\r\n\r\n",
                   Listed("\n") + Listed("x\n") + Listed("\n") + Listed("\n") +
                       Listed("y\n") + Listed("\n"),
                   ""},
        SourceCase{"a stray CR", "x\r\r\ny ; a\rb\n", "",
                   "nibl: t.asm: Line 1: Syntax error.\n"},
        SourceCase{"a NUL byte", std::string("\0\nx\0\n;\0\nfoo bar\n", 14), "",
                   "nibl: t.asm: Line 1: Syntax error.\n"
                   "nibl: t.asm: Line 2: Syntax error.\n"
                   "nibl: t.asm: Line 4: Syntax error.\n"},
        SourceCase{"0x1A ends the input", "x\ny\x1a z w\nfoo bar\n",
                   Listed("x\n") + Listed("y\n"), ""},
        SourceCase{"a long comment stays a comment",
                   "x ;" + std::string(300, 'c') + " foo bar\nfoo bar\n", "",
                   "nibl: t.asm: Line 2: Syntax error.\n"},
        SourceCase{"a long line is listed whole",
                   "x" + std::string(500, ' ') + "; end\n",
                   Listed("x" + std::string(500, ' ') + "; end\n"), ""}));

// Addresses in the listing are hexadecimal. In the org and ds case ka fills 0, so x is 1; org
// moves to 10h, which y takes; ds 2 then puts z at 12h. The three jumps take three nibbles each,
// from 12, 15 and 18, and end in 0 1, 1 0 and 1 2. A line that fails in pass 2 uses no location:
// after "jump nowhere" ao is listed at 01, not 04.
INSTANTIATE_TEST_SUITE_P(
    Statements, SourceCaseTest,
    ::testing::Values(
        SourceCase{"nothing after end is read",
                   "ka\nend ; stop\nfoo bar\nx\nx\n",
                   "00:0        ka\n" + Listed("end ; stop\n"), ""},
        SourceCase{"END in capitals with a label", "x: END\nfoo bar\n",
                   Listed("x: END\n"), ""},
        // A faulty line ends the run after pass 1, so these show which
        // lines the pass still reads.
        SourceCase{"end with junk ends the pass at the next plain line",
                   "end 5\nlbl ; here\nfoo bar\n", "",
                   "nibl: t.asm: Line 1: Syntax error.\n"},
        SourceCase{"end with junk, then an instruction, goes on",
                   "end 5\nka\n\nfoo bar\n", "",
                   "nibl: t.asm: Line 1: Syntax error.\n"
                   "nibl: t.asm: Line 4: Syntax error.\n"},
        SourceCase{"end with junk, then label and unknown name, goes on",
                   "end 5\nx y\n\nfoo bar\n", "",
                   "nibl: t.asm: Line 1: Syntax error.\n"
                   "nibl: t.asm: Line 2: Syntax error.\n"
                   "nibl: t.asm: Line 4: Syntax error.\n"},
        SourceCase{"end with junk, then an end line",
                   "end 5\nka\nend\nfoo bar\n", "",
                   "nibl: t.asm: Line 1: Syntax error.\n"},
        SourceCase{"a mnemonic is never a label", "Ka\nka:\n", "",
                   "nibl: t.asm: Line 2: Syntax error.\n"},
        SourceCase{"a name that only holds a mnemonic is a label",
                   "loopjump\nxtia\njumper\n",
                   Listed("loopjump\n") + Listed("xtia\n") + Listed("jumper\n"),
                   ""},
        SourceCase{"labels before mnemonics, with and without colon",
                   "one ka\ntwo:ao\nthree : ch\n",
                   "00:0        one ka\n01:1        two:ao\n"
                   "02:2        three : ch\n",
                   ""},
        SourceCase{"a label takes the location before org and ds",
                   "ka\nx org 10h\ny ds 2\nz\njump x\njump y\njump z\n",
                   "00:0        ka\n" + Listed("x org 10h\n") +
                       Listed("y ds 2\n") + Listed("z\n") +
                       "12:f 0 1    jump x\n15:f 1 0    jump y\n"
                       "18:f 1 2    jump z\n",
                   ""},
        SourceCase{"a strict reference must be to an earlier label",
                   "tia later\nlater\n", "",
                   "nibl: t.asm: Line 1: Label not defined.\n"},
        SourceCase{"an undefined jump target is found in pass 2",
                   "ka\njump nowhere\nao\n", "00:0        ka\n01:1        ao\n",
                   "nibl: t.asm: Line 2: Label not defined.\n"},
        SourceCase{"a label named like a nibble function",
                   "HiNibble equ 3\ndn hinibble 30h\n",
                   Listed("HiNibble equ 3\n") + "00:3        dn hinibble 30h\n",
                   ""},
        SourceCase{"a label after a full image is 96",
                   "org 5Fh\nka\nfull\njump full\n", "",
                   "nibl: t.asm: Line 4: Too many instructions.\n"},
        SourceCase{"last line without a line feed, instruction", "ka\nao",
                   "00:0        ka\n01:1        ao\n", ""},
        SourceCase{"every line error message",
                   "tia 16\nx\nx\ncal inpt\nka\norg 96\ntia 1/0\ntia y\n"
                   "foo bar\n",
                   "",
                   "nibl: t.asm: Line 1: Interger overflow.\n"
                   "nibl: t.asm: Line 3: Label name redefined.\n"
                   "nibl: t.asm: Line 4: Operand error.\n"
                   "nibl: t.asm: Line 6: Too many instructions.\n"
                   "nibl: t.asm: Line 7: Divide by zero.\n"
                   "nibl: t.asm: Line 8: Label not defined.\n"
                   "nibl: t.asm: Line 9: Syntax error.\n"},
        SourceCase{"pass 2 lists the lines around its errors",
                   "ka\ndn 20\nao\njump 99\nch\n",
                   "00:0        ka\n01:1        ao\n02:2        ch\n",
                   "nibl: t.asm: Line 2: Interger overflow.\n"
                   "nibl: t.asm: Line 4: Too many instructions.\n"}));

// Names that begin with a nibble function's name are labels like any other:
// only hinibble and lonibble themselves, in any case, are the functions.
INSTANTIATE_TEST_SUITE_P(
    NibbleFunctionNames, SourceCaseTest,
    ::testing::Values(
        SourceCase{"a name that runs on past hinibble",
                   "hinibbles: equ 5\ntia hinibbles\n",
                   Listed("hinibbles: equ 5\n") + "00:8 5      tia hinibbles\n",
                   ""},
        SourceCase{"a name that runs on past lonibble",
                   "lonibble2 equ 6\ntia lonibble2\n",
                   Listed("lonibble2 equ 6\n") + "00:8 6      tia lonibble2\n",
                   ""},
        SourceCase{"a sign after the function's name makes one name",
                   "LoNibble+ equ 7\nHINIBBLE- equ 8\n"
                   "tia LoNibble+\ntia HINIBBLE-\n",
                   Listed("LoNibble+ equ 7\n") + Listed("HINIBBLE- equ 8\n") +
                       "00:8 7      tia LoNibble+\n"
                       "02:8 8      tia HINIBBLE-\n",
                   ""},
        SourceCase{"eight letters that are not the function's",
                   "hinibblx equ 2\nlonibbl equ 3\nxlonibble equ 4\n"
                   "tia hinibblx\ntia lonibbl\ntia xlonibble\n",
                   Listed("hinibblx equ 2\n") + Listed("lonibbl equ 3\n") +
                       Listed("xlonibble equ 4\n") +
                       "00:8 2      tia hinibblx\n"
                       "02:8 3      tia lonibbl\n"
                       "04:8 4      tia xlonibble\n",
                   ""},
        SourceCase{"the exact names in any case are the functions",
                   "tia HINIBBLE 30h\ntia LoNiBbLe 1234h\ntia hiNIBBLE 5Fh\n",
                   "00:8 3      tia HINIBBLE 30h\n"
                   "02:8 4      tia LoNiBbLe 1234h\n"
                   "04:8 5      tia hiNIBBLE 5Fh\n",
                   ""},
        SourceCase{"a longer name is no function, so no operand follows it",
                   "hinibbles equ 5\ntia hinibbles 30h\n", "",
                   "nibl: t.asm: Line 2: Syntax error.\n"}));

// The manual gives the depth as 512: parentheses and the nibble functions
// count alike, and the level past it is an operand error.
std::string Nested(int parentheses, int functions, const std::string& inner) {
  // Counts must not be negative, as the cast would turn them into a huge length. Nested(2, 1, "7")
  // gives "((lonibble 7))": the functions stand inside all the parentheses and need no closing
  // text.
  std::string text(static_cast<size_t>(parentheses), '(');
  for (int i = 0; i < functions; ++i) text += "lonibble ";
  return text + inner + std::string(static_cast<size_t>(parentheses), ')');
}

// A nibble function inside each of `levels` parentheses: two levels each.
std::string FunctionInEachParenthesis(int levels) {
  std::string text = "3";
  // Wraps from the inside out: 2 levels give "(lonibble (lonibble 3))". The value stays 3
  // throughout, since the low nibble of a single nibble is itself.
  for (int i = 0; i < levels; ++i) text = "(lonibble " + text + ")";
  return text;
}

// Builds a case with one tia line. A null nibble means the operand is nested too deeply and must
// be refused; otherwise it is the hex digit expected as the operand. The what pointer is kept, not
// copied, so pass a literal.
SourceCase NestingCase(const char* what, int parentheses, int functions,
                       const std::string& inner, const char* nibble) {
  std::string line = "tia " + Nested(parentheses, functions, inner) + "\n";
  // Has to come before the listing is built, because adding a null pointer to a std::string is
  // undefined.
  if (nibble == nullptr) {
    // The braces fill SourceCase by position: what, source, listing, errors. The same holds for
    // the return below, so reordering the fields would swap expectations without a compile error
    // where the types agree.
    return {what, line, "", "nibl: t.asm: Line 1: Operand error.\n"};
  }
  // "00:8 ", one digit and six blanks make the 12 columns, and the source line follows whole,
  // however long. For 512 functions over 1234h the digit is 4: the innermost call gives 4 and the
  // others leave it.
  return {what, line, std::string("00:8 ") + nibble + "      " + line, ""};
}

// The cases sit in pairs on either side of the limit. 511 parentheses and one function make 512
// and pass, 512 and one make 513 and fail. FunctionInEachParenthesis(256) is already 2 * 256 = 512
// levels, so a single parenthesis around it is one too many.
INSTANTIATE_TEST_SUITE_P(
    Nesting, SourceCaseTest,
    ::testing::Values(
        NestingCase("512 parentheses", 512, 0, "7", "7"),
        NestingCase("513 parentheses", 513, 0, "7", nullptr),
        NestingCase("512 nibble functions", 0, 512, "1234h", "4"),
        NestingCase("513 nibble functions", 0, 513, "1234h", nullptr),
        NestingCase("511 parentheses around a function", 511, 1, "1234h", "4"),
        NestingCase("512 parentheses around a function", 512, 1, "1234h",
                    nullptr),
        NestingCase("a function inside each of 256 parentheses", 0, 0,
                    FunctionInEachParenthesis(256), "3"),
        NestingCase("one level more than that", 1, 0,
                    FunctionInEachParenthesis(256), nullptr)));

}  // namespace
}  // namespace nibl
