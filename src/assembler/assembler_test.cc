#include "assembler/assembler.h"

#include <gtest/gtest.h>

#include "source/errors.h"

namespace nibl {
namespace {

TEST(ErrorMessageTest, EveryCodeAndOutOfRange) {
  const std::pair<int, const char*> cases[] = {
      {ERR_SYNTAX, "Syntax error"},
      {ERR_OPERAND, "Operand error"},
      {ERR_TOO_MANY, "Too many instructions"},
      {ERR_REDEFINED, "Label name redefined"},
      {ERR_NO_MEMORY, "Not enough memory"},
      {ERR_UNDEFINED, "Label not defined"},
      {ERR_OVERFLOW, "Interger overflow"},  // spelt so on purpose
      {ERR_DIVIDE, "Divide by zero"},
      {ERR_NONE, "Unknown error"},
      {-1, "Unknown error"},
      {9, "Unknown error"},
      {0xEE02, "Unknown error"},
  };
  for (const auto& [code, message] : cases) {
    EXPECT_STREQ(ErrorMessage(code), message) << code;
  }
}

}  // namespace
}  // namespace nibl
