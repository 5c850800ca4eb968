#include "assembler/assembler.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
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

// A report is put together in a fixed array unless the source's name is too
// long for it; around that length and past it the message stays whole. At
// line 1 a name of 226 bytes fills the 256-byte array exactly, and one of
// 227 or 228 is a byte or two past it: a check that lets either into the
// array overruns it, which the sanitizers' build shows.
TEST(ReportErrorTest, WholeMessageForAnyNameAndLine) {
  for (size_t length : {1, 200, 225, 226, 227, 228, 4000}) {
    for (int line : {1, 10, 1000}) {
      for (const char* statement : {"x y\n", "ka 1\n"}) {
        std::string name(length, 'n');
        std::string source = std::string(line - 1, '\n') + statement;
        Assembly run = AssembleInMemory(source, name);
        EXPECT_EQ(run.messages, "nibl: " + name + ": Line " +
                                    std::to_string(line) + ": Syntax error.\n")
            << length << " " << line << " " << statement;
      }
    }
  }
}

}  // namespace
}  // namespace nibl
