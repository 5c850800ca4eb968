// Behaviour that only Windows has: drive letters and backslashes, replacing
// files that Windows holds on to, text mode on the console. The POSIX build
// runs tests/system_posix_test.cc instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace nibl {
namespace {

TEST(UnprivilegedTest, TemporaryFileIsMadeBesideTheOutput) {
  GTEST_SKIP() << "runs nibl as another user in a forked child; Windows "
                  "has no fork, and Wine no other user";
}

TEST(InterruptTest, WhileAnOutputFileIsWritten) { GTEST_SKIP() << "not yet"; }

}  // namespace
}  // namespace nibl
