// nibl-format -i where Windows reads more into a file than its bytes: a
// read-only file is refused, hidden and system files stay so, a short name
// rewrites the file it stands for under its long name, and a device or a
// stream of another file is not rewritten at all.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

#ifndef NIBL_FORMAT_BINARY
#error "NIBL_FORMAT_BINARY must name the built nibl-format"
#endif

namespace nibl {
namespace {

using test::DirectoryEntries;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Both texts end their lines in CR LF, so a run that turned them into LF alone would fail the
// comparison.
constexpr char kMessy[] = "start:tia 5 ; x\r\n  jump start\r\n";
// Worked columns: "start:" is 6 wide, so 2 blanks bring tia to column 8; tia and 5 blanks bring
// the operand to 16, and 15 more blanks bring the comment to 32.
constexpr char kFormatted[] =
    "start:  tia     5               ; x\r\n"
    "        jump    start\r\n";

std::wstring Wide(const std::string& name) {
  return test::PathOf(name).wstring();
}

class FormatWindowsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  test::RunResult Run(const std::vector<std::string>& args) {
    test::RunOptions options;
    options.hooks.program = NIBL_FORMAT_BINARY;
    options.binary_stdout = true;
    return test::RunNibl(dir_.path(), args, options);
  }
  // A failed lookup gives INVALID_FILE_ATTRIBUTES, which has every bit set, so a test of single
  // bits tells something only about a file known to exist.
  DWORD Attributes(const std::string& name) {
    return ::GetFileAttributesW(Wide(Path(name)).c_str());
  }

  TempDir dir_;
};

TEST_F(FormatWindowsTest, AttributesAreKeptAndReadOnlyIsRefused) {
  WriteFile(Path("locked.asm"), kMessy);
  WriteFile(Path("hidden.asm"), kMessy);
  // Set after the text is written, since a read-only file cannot be opened for writing.
  ASSERT_TRUE(::SetFileAttributesW(Wide(Path("locked.asm")).c_str(),
                                   FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::SetFileAttributesW(Wide(Path("hidden.asm")).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  // The refused file comes first: the run must go on to hidden.asm, and still end with status 1.
  test::RunResult r = Run({"-i", "locked.asm", "hidden.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-format: locked.asm: Permission denied\n");
  EXPECT_EQ(ReadFile(Path("locked.asm")), kMessy);
  EXPECT_NE(Attributes("locked.asm") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(ReadFile(Path("hidden.asm")), kFormatted);
  // Masked, because the file system may set other bits, such as the archive bit.
  EXPECT_EQ(Attributes("hidden.asm") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ::SetFileAttributesW(Wide(Path("locked.asm")).c_str(), FILE_ATTRIBUTE_NORMAL);
  ::SetFileAttributesW(Wide(Path("hidden.asm")).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"hidden.asm", "locked.asm"}));
}

TEST_F(FormatWindowsTest, AShortNameRewritesTheLongOne) {
  WriteFile(Path("programme notes.asm"), kMessy);
  wchar_t short_name[MAX_PATH];
  // The call returns 0 on failure and, when the buffer is too small, the size it needs; both leave
  // the alias empty.
  DWORD length = ::GetShortPathNameW(Wide(Path("programme notes.asm")).c_str(),
                                     short_name, MAX_PATH);
  std::string alias =
      length == 0 || length >= MAX_PATH
          ? std::string()
          : test::NameOf(std::filesystem::path(short_name).filename());
  // Where no short name exists the call gives the long one back. Its blank tells them apart, as an
  // 8.3 name such as PROGRA~1.ASM holds none.
  if (alias.empty() || alias.find(' ') != std::string::npos) {
    GTEST_SKIP() << "this file system gives no short names";
  }
  test::RunResult r = Run({"-i", alias});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("programme notes.asm")), kFormatted);
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"programme notes.asm"}));
}

TEST_F(FormatWindowsTest, DevicesAndStreamsAreNotRewritten) {
  // The file exists, so "ab:c.asm" names a stream of a real file.
  WriteFile(Path("ab"), "");
  struct Case {
    const char* name;
    const char* reason;
  };
  // NUL is a device with or without an extension. These reasons come from the look at the name,
  // before anything is opened.
  const Case cases[] = {
      {"nul.asm", "Not a regular file"},
      {"NUL", "Not a regular file"},
      {"ab:c.asm", "Is a stream of another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RunResult r = Run({"-i", c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("nibl-format: ") + c.name + ": " + c.reason + "\n");
  }
  // Printed, a device is only read: nul.asm is empty.
  test::RunResult r = Run({"nul.asm"});
  // Empty text needs no edits, so nothing is printed and the run succeeds.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.raw_out, "");
  EXPECT_EQ(DirectoryEntries(dir_.path()), (std::vector<std::string>{"ab"}));
}

}  // namespace
}  // namespace nibl
