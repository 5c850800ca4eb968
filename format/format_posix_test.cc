// nibl-format -i where the user may not write: in a read-only directory,
// where no temporary file can be made, and on a read-only file, which a
// rename would replace all the same. Both are refused and the file stays.
// Root writes anywhere, so under root the program runs as nobody.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

constexpr char kMessy[] = "start:tia 5 ; x\n  jump start\n";

TEST(FormatPermissionsTest, WhatMayNotBeWrittenStaysAsItWas) {
  struct Case {
    const char* what;
    mode_t directory;
    mode_t file;
  };
  const Case cases[] = {
      {"a read-only directory", 0555, 0644},
      {"a read-only file", 0755, 0444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string work = dir.File("work");
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    WriteFile(work + "/t.asm", kMessy);
    // A copy of the program that the user below can reach wherever the
    // build tree lies.
    std::string program = dir.File("nibl-format");
    std::filesystem::copy_file(NIBL_FORMAT_BINARY, program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
      const struct passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr) {
        GTEST_SKIP() << "runs as root and there is no user nobody to run as";
      }
      uid = nobody->pw_uid;
      gid = nobody->pw_gid;
      ASSERT_EQ(::chown(work.c_str(), uid, gid), 0);
      ASSERT_EQ(::chown((work + "/t.asm").c_str(), uid, gid), 0);
    }
    ASSERT_EQ(::chmod((work + "/t.asm").c_str(), c.file), 0);
    ASSERT_EQ(::chmod(work.c_str(), c.directory), 0);
    test::RunOptions options;
    options.hooks.program = program;
    options.hooks.child = [uid, gid] {
      if (::geteuid() == uid) return true;
      return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 &&
             ::setuid(uid) == 0;
    };
    test::RunResult r = test::RunNibl(work, {"-i", "t.asm"}, options);
    if (r.status == 125) GTEST_SKIP() << "cannot run as the user nobody";
    // A file that the user could not write is refused before any write;
    // in the locked directory the temporary file cannot be made.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "nibl-format: t.asm: Permission denied\n");
    ::chmod(work.c_str(), 0755);
    EXPECT_EQ(ReadFile(work + "/t.asm"), kMessy);
    struct stat st;
    ASSERT_EQ(::stat((work + "/t.asm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.file);
    EXPECT_EQ(DirectoryEntries(work), (std::vector<std::string>{"t.asm"}));
    // The same user may print it, and check it.
    r = test::RunNibl(work, {"--check", "t.asm"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("nibl-format: t.asm: Not formatted", 0), 0u) << r.err;
  }
}

// Rewritten by root, a file keeps its owner and group, and any mode.
TEST(FormatPermissionsTest, RootKeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "there is no user nobody";
  TempDir dir;
  std::string file = dir.File("t.asm");
  WriteFile(file, kMessy);
  ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::chmod(file.c_str(), 02751), 0);
  test::RunOptions options;
  options.hooks.program = NIBL_FORMAT_BINARY;
  test::RunResult r = test::RunNibl(dir.path(), {"-i", "t.asm"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(file), kMessy);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, 02751u);
}

}  // namespace
}  // namespace nibl
