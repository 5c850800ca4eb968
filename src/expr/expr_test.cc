/*
 * Feeds operand expressions to GetExpression and checks the error code and, on success, the value
 * and the token left unread. Evaluate builds a fresh assembler state and a one-line source for
 * each run, so rows do not depend on each other. The first test drives it from a table, in one
 * pass or both; the second builds texts at and around the nesting limit.
 */
#include "expr/expr.h"

#include <gtest/gtest.h>

#include <string>

#include "assembler/labels.h"
#include "driver/driver.h"
#include "object/object.h"
#include "source/errors.h"
#include "source/source.h"
#include "test_util.h"

namespace nibl {
namespace {

// Stands for "run in pass 1 and again in pass 2"; rows that depend on the pass name 1 or 2
// instead.
constexpr int kAnyPass = 0;

// The trailing defaults let a row give three fields. A row that expects an error writes 0 as its
// value, which is not compared.
struct ExprCase {
  const char* text;
  int result;     // error code
  int32_t value;  // when the result is ERR_NONE
  bool strict = true;
  int pass = kAnyPass;
  int32_t next = TOKEN_EOL;  // the token left unread for the caller
};

// The location counter at 12h and the label x at 20h; no label y.
class ExprTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (source_) std::fclose(source_);
    test::ResetAll();
  }

  void Evaluate(const ExprCase& c, int pass) {
    test::ResetAll();
    // Puts the counter at 0, so that reserving 12h below lands exactly on the 12h that "$" reads.
    InitObject();
    SetPass(1);
    DefineLabel("x");
    // Takes no name, so it has to follow the DefineLabel of x directly.
    SetLabelValue(0x20);
    SetPass(pass);
    ReserveObject(0x12);
    // One test calls this many times but TearDown runs once, so the previous stream is closed
    // here.
    if (source_) std::fclose(source_);
    source_ = test::OpenBytes(std::string(c.text) + "\n");
    InitSource(source_);
    // No row expects this value, so a success that stores nothing fails the comparison.
    int32_t value = -12345;
    int result = GetExpression(&value, c.strict);
    std::string shown = std::string(c.text) + (c.strict ? " strict" : "") +
                        " pass " + std::to_string(pass);
    EXPECT_EQ(result, c.result) << shown;
    if (c.result == ERR_NONE) {
      EXPECT_EQ(value, c.value) << shown;
      TokenBuffer next;
      // Reading on from where the evaluator stopped shows that it took nothing too many: "1, 2"
      // gives 1 and the comma must still come next.
      EXPECT_EQ(GetToken(&next), c.next) << shown;
    }
  }

  std::FILE* source_ = nullptr;
};

TEST_F(ExprTest, Table) {
  // A nibble function takes the whole expression after it: "2 * hinibble 30h + 10h" is 2 times the
  // high nibble of 40h, so 8, and "lonibble 0Fh + 1" is the low nibble of 10h, so 0. Spacing
  // matters after a label: "x +1" adds, "x+1" is looked up as one undefined name. Arithmetic wraps
  // at 32 bits: 65535 * 65535 is 4294836225, less 4294967296 gives -131071.
  const ExprCase cases[] = {
      {"2 + 3 * 4", ERR_NONE, 14},
      {"(2 + 3) * 4", ERR_NONE, 20},
      {"10 - 4 - 3", ERR_NONE, 3},
      {"100 / 10 / 5", ERR_NONE, 2},
      {"7 / 2", ERR_NONE, 3},
      {"-7 / 2", ERR_NONE, -3},
      {"7 % -2", ERR_NONE, 1},
      {"-7 % 2", ERR_NONE, -1},
      {"2 * -3", ERR_NONE, -6},
      {"2 - -3", ERR_NONE, 5},
      {"- 5", ERR_NONE, -5},
      {"--5", ERR_OPERAND, 0},
      {"-(1)", ERR_OPERAND, 0},
      {"1 / 0", ERR_DIVIDE, 0},
      {"5 % 0", ERR_DIVIDE, 0},
      {"(1 / 0) + 1", ERR_DIVIDE, 0},
      {"$", ERR_NONE, 0x12},
      {"$-1", ERR_NONE, 0x11},
      {"x + 1", ERR_NONE, 0x21},
      {"x +1", ERR_NONE, 0x21},
      {"1+x", ERR_NONE, 0x21},
      {"x+1", ERR_UNDEFINED, 0},
      {"x+1", ERR_NONE, 0, false, 1},
      {"x+1", ERR_UNDEFINED, 0, false, 2},
      {"y", ERR_UNDEFINED, 0},
      {"y", ERR_NONE, 0, false, 1},
      {"y - 1", ERR_UNDEFINED, 0},
      {"y - 1", ERR_NONE, -1, false, 1},
      {"y (1)", ERR_UNDEFINED, 0},
      {"x", ERR_NONE, 0, false, 1},  // no lookup at all
      {"x", ERR_NONE, 0x20, false, 2},
      {"X", ERR_UNDEFINED, 0},  // labels keep their case
      {"hinibble 5Fh", ERR_NONE, 5},
      {"lonibble 5Fh", ERR_NONE, 15},
      {"HiNibble 1234h", ERR_NONE, 3},
      {"LONIBBLE 1234h", ERR_NONE, 4},
      {"hinibble -1", ERR_NONE, 15},
      {"hinibble -17", ERR_NONE, 14},
      {"lonibble 0Fh + 1", ERR_NONE, 0},
      {"lonibble(0Fh) + 1", ERR_NONE, 0},
      {"(lonibble 0Fh) + 1", ERR_NONE, 16},
      {"2 * hinibble 30h + 10h", ERR_NONE, 8},
      {"hinibble 1 / 0 - 5", ERR_DIVIDE, 0},
      {"hinibble", ERR_OPERAND, 0},
      {"65535 * 65535", ERR_NONE, -131071},
      {"256 * 256 * 256 * 128", ERR_NONE, INT32_MIN},
      {"0 - 256 * 256 * 256 * 128 - 1", ERR_NONE, INT32_MAX},
      {"0FFFFh + 1", ERR_NONE, 65536},
      {"65536", ERR_OPERAND, 0},
      {"12ab", ERR_OPERAND, 0},
      {"(1", ERR_OPERAND, 0},
      {"(1, 2)", ERR_OPERAND, 0},
      {"1 2", ERR_NONE, 1, true, kAnyPass, TOKEN_NUMBER},
      {"1, 2", ERR_NONE, 1, true, kAnyPass, ','},
      {"1 )", ERR_NONE, 1, true, kAnyPass, ')'},
      {"", ERR_OPERAND, 0},
      {"+1", ERR_OPERAND, 0},
      {"1 +", ERR_OPERAND, 0},
      {"a + F", ERR_NONE, 25},
      // INT32_MIN / -1 and % -1 wrap instead of trapping.
      {"(256 * 256 * 256 * 128) / -1", ERR_NONE, INT32_MIN},
      {"(256 * 256 * 256 * 128) % -1", ERR_NONE, 0},
      {"- (256 * 256 * 256 * 128)", ERR_OPERAND, 0},
      // In pass 1, a divisor that is a placeholder gives 0 instead of a
      // fault; in pass 2 the division is real.
      {"10 / y", ERR_NONE, 0, false, 1},
      {"10 % y", ERR_NONE, 0, false, 1},
      {"10 / 0", ERR_NONE, 0, false, 1},
      {"10 / 0", ERR_DIVIDE, 0, false, 2},
      {"10 / 0", ERR_DIVIDE, 0, true, 1},
  };
  for (const ExprCase& c : cases) {
    if (c.pass == kAnyPass) {
      Evaluate(c, 1);
      Evaluate(c, 2);
    } else {
      Evaluate(c, c.pass);
    }
  }
}

// The unclosed row of a million parentheses would be an error at any limit; what it proves is that
// the evaluator returns at all.
TEST_F(ExprTest, NestingIsBounded) {
  struct Case {
    std::string text;
    int result;
    int32_t value;
  };
  // The depth that the manual gives, spelt out: a test that read the
  // constant would follow it wherever it went.
  const int deep = 200;
  const int documented = 512;
  const int too_deep = 513;
  const Case cases[] = {
      {std::string(deep, '(') + "7" + std::string(deep, ')'), ERR_NONE, 7},
      {[&] {
         std::string s;
         // The low nibble of 1234h is 4 and that of 4 is 4 again, so the value holds at any depth.
         for (int i = 0; i < deep; ++i) s += "lonibble ";
         return s + "1234h";
       }(),
       ERR_NONE, 4},
      {std::string(documented, '(') + "7" + std::string(documented, ')'),
       ERR_NONE, 7},
      {[&] {
         std::string s;
         for (int i = 0; i < documented; ++i) s += "LoNibble ";
         return s + "1234h";
       }(),
       ERR_NONE, 4},
      {std::string(too_deep, '(') + "7" + std::string(too_deep, ')'),
       ERR_OPERAND, 0},
      {[&] {
         std::string s;
         for (int i = 0; i < too_deep; ++i) s += "hinibble ";
         return s + "1";
       }(),
       ERR_OPERAND, 0},
      {std::string(1000000, '('), ERR_OPERAND, 0},
  };
  for (const Case& c : cases) {
    // Only text, result and value are filled in, so strict stays true and the line must be read to
    // its end. The pointer stays valid because the cases array owns the strings.
    Evaluate({c.text.c_str(), c.result, c.value}, 2);
  }
}

}  // namespace
}  // namespace nibl
