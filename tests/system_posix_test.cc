// Behaviour that only POSIX systems have: users and their rights, and
// signals. The Windows build runs tests/system_windows_test.cc instead.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "object/object.h"
#include "test_util.h"

#ifndef NIBL_HOLD_RENAME
#error "NIBL_HOLD_RENAME must name the library that holds nibl at its rename"
#endif
#ifndef NIBL_FAIL_MALLOC
#error "NIBL_FAIL_MALLOC must name the library that fails nibl's malloc"
#endif

namespace nibl {
namespace {

using test::DirectoryEntries;
using test::DumpOf;
using test::kLabels;
using test::kLabelsListing;
using test::ReadFile;
using test::RunNibl;
using test::TempDir;
using test::WriteFile;

TEST(BaseNameTest, BackslashAndColonAreOrdinaryCharacters) {
  // What Windows reads as directories and drives is part of one name here.
  const std::pair<const char*, const char*> cases[] = {
      {"dir.v2\\prog", "dir"},  {"a\\b.c\\d.e", "a\\b.c\\d"},
      {"C:prog.asm", "C:prog"}, {"C:.asm", "C:"},
      {"dir/C:.asm", "dir/C:"},
  };
  for (const auto& [source, base] : cases) {
    EXPECT_EQ(BaseName(source), base) << source;
  }
}

class UnprivilegedTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
};

// Tries, in a forked child, what the user that nibl is to run as may do:
// 0 when it may write in `writable` but not in `locked`; 1 when the child
// cannot become that user, 2 when it may write in `locked` too, 3 when it
// may not write in `writable`.
int ProbeUnprivileged(const std::function<bool()>& become,
                      const std::string& writable, const std::string& locked) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!become()) ::_exit(1);
    std::string probe = locked + "/probe";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::unlink(probe.c_str());
      ::_exit(2);
    }
    probe = writable + "/probe";
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) ::_exit(3);
    ::unlink(probe.c_str());
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST_F(UnprivilegedTest, TemporaryFileIsMadeBesideTheOutput) {
  // The run starts in a directory that it may not write to; only the
  // source's own directory takes the temporary files.
  ASSERT_EQ(::mkdir(Path("src").c_str(), 0755), 0);
  WriteFile(Path("src/t.asm"), kLabels);
  // A copy of nibl in the test's directory, which the user below can reach
  // wherever the build tree lies.
  std::string program = Path("nibl");
  std::filesystem::copy_file(test::NiblBinary(), program);
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid == 0) {
    // Root writes anywhere: nibl runs as nobody.
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      GTEST_SKIP() << "runs as root and there is no user nobody to run as";
    }
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    ASSERT_EQ(::chown(Path("src").c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  } else {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  }
  std::function<bool()> become = [uid, gid] {
    if (::geteuid() == uid) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 &&
           ::setuid(uid) == 0;
  };
  int probe = ProbeUnprivileged(become, Path("src"), dir_.path());
  if (probe == 1 || probe == 2) {
    ::chmod(dir_.path().c_str(), 0700);
    GTEST_SKIP() << (probe == 1 ? "cannot change to the user nobody"
                                : "the user writes even where it may not");
  }
  ASSERT_EQ(probe, 0) << "the user cannot write in the source directory";

  test::RunHooks hooks;
  hooks.child = become;
  hooks.program = program;
  test::RunResult r =
      RunNibl(dir_.path(), {"-ds", "src/t.asm"}, nullptr, -1, hooks);
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kLabelsListing);
  EXPECT_EQ(ReadFile(Path("src/t.dmp")), DumpOf(""));
  EXPECT_EQ(ReadFile(Path("src/t.fxp")).size(), 2269u);
  EXPECT_EQ(DirectoryEntries(Path("src")),
            (std::vector<std::string>{"t.asm", "t.dmp", "t.fxp"}));
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"nibl", "src"}));
}

class InterruptTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(InterruptTest, WhileAnOutputFileIsWritten) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    WriteFile(dir_.File("t.asm"), "ka\n");
    WriteFile(dir_.File("t.dmp"), "earlier dump");
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    test::RunHooks hooks;
    hooks.child = [&] {
      // Under nohup, say, the signal would come ignored or blocked, and
      // nibl keeps an ignored one so.
      std::signal(signal, SIG_DFL);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, signal);
      ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
      // A sanitizer runtime that is a library of its own must let the hold
      // library come first.
      std::string sanitizer = "verify_asan_link_order=0";
      if (const char* options = std::getenv("ASAN_OPTIONS")) {
        sanitizer = std::string(options) + ":" + sanitizer;
      }
      // Only nibl's own ends of the pipes stay open in it.
      return ::fcntl(ready[1], F_SETFD, 0) == 0 &&
             ::fcntl(go[0], F_SETFD, 0) == 0 &&
             ::setenv("NIBL_TEST_READY_FD", std::to_string(ready[1]).c_str(),
                      1) == 0 &&
             ::setenv("NIBL_TEST_GO_FD", std::to_string(go[0]).c_str(), 1) ==
                 0 &&
             ::setenv("ASAN_OPTIONS", sanitizer.c_str(), 1) == 0 &&
             ::setenv("LD_PRELOAD", NIBL_HOLD_RENAME, 1) == 0;
    };
    std::vector<std::string> while_held;
    hooks.parent = [&](pid_t pid) {
      ::close(ready[1]);
      ::close(go[0]);
      char byte;
      // Returns at once, empty, if nibl ends without being held.
      if (::read(ready[0], &byte, 1) == 1) {
        while_held = DirectoryEntries(dir_.path());
        ::kill(pid, signal);
      }
      ::close(go[1]);
      ::close(ready[0]);
    };
    test::RunResult r =
        RunNibl(dir_.path(), {"-d", "t.asm"}, nullptr, -1, hooks);
    ASSERT_EQ(while_held.size(), 3u)
        << "nibl was not held with its temporary file: " << r.err;
    EXPECT_EQ(while_held[0].rfind(".nibl-", 0), 0u) << while_held[0];
    EXPECT_EQ(r.signal, signal) << "status " << r.status;
    EXPECT_EQ(r.out, "00:0        ka\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(DirectoryEntries(dir_.path()),
              (std::vector<std::string>{"t.asm", "t.dmp"}));
    EXPECT_EQ(ReadFile(dir_.File("t.dmp")), "earlier dump");
  }
}

// In this run the image is nibl's one allocation of its size (a long
// source name could make another), so failing every malloc of that size
// fails the image and nothing else.
TEST(NoMemoryTest, ForTheImage) {
  if (test::Sanitized()) {
    GTEST_SKIP() << "the sanitizer's malloc is linked into nibl, ahead of "
                    "any preloaded one; the in-process test covers this build";
  }
  TempDir dir;
  WriteFile(dir.File("t.asm"), "ka\n");
  WriteFile(dir.File("t.dmp"), "earlier dump");
  WriteFile(dir.File("t.fxp"), "earlier simulator file");
  test::RunHooks hooks;
  hooks.child = [] {
    return ::setenv("NIBL_TEST_FAIL_MALLOC",
                    std::to_string(OBJECT_SIZE).c_str(), 1) == 0 &&
           ::setenv("LD_PRELOAD", NIBL_FAIL_MALLOC, 1) == 0;
  };
  test::RunResult r = RunNibl(dir.path(), {"-ds", "t.asm"}, nullptr, -1, hooks);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: InitObject: failed.\n");
  EXPECT_EQ(r.out, "");
  // As after any failed run: the dump stays, the simulator file goes.
  EXPECT_EQ(ReadFile(dir.File("t.dmp")), "earlier dump");
  EXPECT_EQ(DirectoryEntries(dir.path()),
            (std::vector<std::string>{"t.asm", "t.dmp"}));
}

}  // namespace
}  // namespace nibl
