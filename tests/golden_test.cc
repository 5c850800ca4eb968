// Golden files: every source in examples/ and tests/golden/ is assembled
// with -d -s and compared byte for byte with the files kept beside it in
// expected/: NAME.lst (standard output), NAME.err (standard error; absent
// when the run succeeds), NAME.dmp and NAME.fxp (absent when not written).
//
// NIBL_REGEN=1 rewrites the expected files from the current build; read
// every change before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace nibl {
namespace {

namespace fs = std::filesystem;

struct Golden {
  fs::path source;
  std::string Name() const {
    return source.parent_path().filename().string() + "_" +
           source.stem().string();
  }
};

// Shown in the test list by name, so that the test names ctest sees are the
// same from build to build.
void PrintTo(const Golden& golden, std::ostream* out) { *out << golden.Name(); }

std::vector<Golden> FindGoldens() {
  std::vector<Golden> goldens;
  for (const char* dir : {"examples", "tests/golden"}) {
    fs::path root = fs::path(NIBL_SOURCE_DIR) / dir;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().extension() == ".asm") goldens.push_back({entry.path()});
    }
  }
  std::sort(
      goldens.begin(), goldens.end(),
      [](const Golden& a, const Golden& b) { return a.source < b.source; });
  return goldens;
}

class GoldenTest : public ::testing::TestWithParam<Golden> {};

void Expect(const fs::path& expected, bool present, const std::string& actual,
            bool regen) {
  if (regen) {
    if (present) {
      test::WriteFile(expected.string(), actual);
    } else {
      fs::remove(expected);
    }
    return;
  }
  ASSERT_EQ(fs::exists(expected), present) << expected;
  if (present) {
    EXPECT_EQ(actual, test::ReadFile(expected.string())) << expected;
  }
}

TEST_P(GoldenTest, MatchesExpectedFiles) {
  const Golden& g = GetParam();
  bool regen = std::getenv("NIBL_REGEN") != nullptr;
  fs::path expected = g.source.parent_path() / "expected";
  if (regen) fs::create_directories(expected);
  std::string stem = g.source.stem().string();

  test::TempDir dir;
  std::string name = g.source.filename().string();
  fs::copy_file(g.source, dir.File(name));
  test::RunResult r = test::RunNibl(dir.path(), {"-d", "-s", name});

  bool ok = r.err.empty();
  EXPECT_EQ(r.status, ok ? 0 : 1);
  Expect(expected / (stem + ".lst"), true, r.out, regen);
  Expect(expected / (stem + ".err"), !ok, r.err, regen);
  for (const char* ext : {".dmp", ".fxp"}) {
    std::string written = dir.File(stem + ext);
    bool exists = test::FileExists(written);
    EXPECT_EQ(exists, ok) << written;
    Expect(expected / (stem + ext), exists,
           exists ? test::ReadFile(written) : "", regen);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, GoldenTest, ::testing::ValuesIn(FindGoldens()),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace
}  // namespace nibl
