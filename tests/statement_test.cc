// Whole sources through the built program: listing, line errors and exit
// status for labels, blank lines, comments and malformed lines.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace nibl {
namespace {

struct SourceCase {
  const char* what;
  std::string source;
  std::string listing;
  std::string errors;  // standard error; the source is named t.asm
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

class SourceCaseTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceCaseTest, ListingAndMessages) {
  const SourceCase& c = GetParam();
  test::TempDir dir;
  test::WriteFile(dir.File("t.asm"), c.source);
  test::RunResult r = test::RunNibl(dir.path(), {"t.asm"});
  EXPECT_EQ(r.out, c.listing);
  EXPECT_EQ(r.err, c.errors);
  EXPECT_EQ(r.status, c.errors.empty() ? 0 : 1);
}

std::string Listed(const std::string& line) { return "            " + line; }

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

}  // namespace
}  // namespace nibl
