// The language service against the program itself: for every sample and
// a hundred generated sources, the built nibl's messages, listing and
// status are what the service's analysis of the same bytes says.
#include <gtest/gtest.h>

#include <string>

#include "service/analysis.h"
#include "test_util.h"

namespace nibl {
namespace {

std::string Messages(const Analysis& a) {
  std::string out;
  for (const Diagnostic& d : a.diagnostics) out += d.message + "\n";
  return out;
}

TEST(ServiceTest, SaysWhatTheProgramPrints) {
  std::vector<test::Sample> sources = test::SampleSources(NIBL_SOURCE_DIR);
  for (uint32_t seed = 1000; seed < 1100; ++seed) {
    sources.push_back({"generated " + std::to_string(seed),
                       test::GeneratedSource(seed)});
  }
  test::TempDir dir;
  for (const test::Sample& source : sources) {
    SCOPED_TRACE(source.name);
    test::WriteFile(dir.File("prog.asm"), source.bytes);
    test::RunResult run = test::RunNibl(dir.path(), {"prog.asm"});
    Analysis a = Analyze(source.bytes, "prog.asm", true);
    EXPECT_EQ(a.assembly.status, run.status);
    EXPECT_EQ(Messages(a), run.err);
    // The listing made again from the service's lines; after a pass-1
    // failure there is none, and no line is listed.
    EXPECT_EQ(test::ListingOf(a), run.out);
  }
}

}  // namespace
}  // namespace nibl
