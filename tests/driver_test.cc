// The command line, output names, fatal exits and output files, through the
// built program.
#include "driver/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace nibl {
namespace {

using test::DirectoryEntries;
using test::DumpOf;
using test::FileExists;
using test::kLabels;
using test::kLabelsListing;
using test::ReadFile;
using test::RunNibl;
using test::TempDir;
using test::WriteFile;

// Compared whole with standard error, so a change to the program's usage text has to be made here
// too.
const char kUsage[] =
    "Tetrabit Assembler - ver. 0.2\n"
    "Assembles a Tetrabit program into a listing, a dump file and a simulator "
    "file.\n"
    "\n"
    "Usage: nibl [options] source-file\n"
    "Options:\n"
    "        -d: output dump format file (.dmp)\n"
    "        -s: generate simulator file (.fxp)\n";

// Gives each test its own directory and runs the program there. Arguments and messages use names
// relative to that directory, while the test process itself reaches the files through Path.
class DriverTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  // For plain runs; tests that need a redirection, a file-size limit or a hook call RunNibl
  // themselves.
  test::RunResult Run(const std::vector<std::string>& args) {
    return RunNibl(dir_.path(), args);
  }

  TempDir dir_;
};

TEST_F(DriverTest, UsageCases) {
  // The source exists, so where a case names it, a failure comes from the options and not from a
  // missing file.
  WriteFile(Path("t.asm"), kLabels);
  // Option letters are lower case, and each character after the leading dash has to be one. In
  // -d-s the second dash is therefore an unknown option, as it is in --, although a dash alone is
  // accepted.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-d"},
      {"-d", "-s"},
      {"-x", "t.asm"},
      {"-dx", "t.asm"},  // the d before the x does not save it
      {"-D", "t.asm"},
      {"-S", "t.asm"},
      {"--", "t.asm"},
      {"-d-s", "t.asm"},
      {"-x", "missing.asm"},  // the usage comes before the source is opened
  };
  for (const auto& args : cases) {
    test::RunResult r = Run(args);
    std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, kUsage) << shown;
  }
  // Several cases contain a valid d or s; none of them may have produced output before the usage
  // error.
  EXPECT_FALSE(FileExists(Path("t.dmp")));
  EXPECT_FALSE(FileExists(Path("t.fxp")));
}

TEST_F(DriverTest, OptionsSelectTheOutputFiles) {
  struct Case {
    std::vector<std::string> args;
    bool dump;
    bool simulator;
  };
  // Options end at the first argument that does not start with a dash, which is the source.
  // Letters may be joined, split or repeated, and a lone dash selects nothing.
  const Case cases[] = {
      {{"t.asm"}, false, false},
      {{"-", "t.asm"}, false, false},
      {{"t.asm", "-d"},
       false,
       false},  // everything after the source is ignored
      {{"t.asm", "-x", "more"}, false, false},
      {{"-d", "t.asm"}, true, false},
      {{"-s", "t.asm"}, false, true},
      {{"-ds", "t.asm"}, true, true},
      {{"-sd", "t.asm"}, true, true},
      {{"-d", "-s", "t.asm"}, true, true},
      {{"-dd", "-s", "t.asm"}, true, true},
      {{"-", "-s", "-", "t.asm"}, false, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    // A fresh directory for each case, since an output left by an earlier one would make the
    // checks for absent files fail.
    TempDir dir;
    WriteFile(dir.File("t.asm"), kLabels);
    test::RunResult r = RunNibl(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(r.out, kLabelsListing) << shown;
    // An exact match on both streams: the output files add nothing to the listing or the messages.
    EXPECT_EQ(r.err, "") << shown;
    EXPECT_EQ(FileExists(dir.File("t.dmp")), c.dump) << shown;
    EXPECT_EQ(FileExists(dir.File("t.fxp")), c.simulator) << shown;
    if (c.dump) {
      EXPECT_EQ(ReadFile(dir.File("t.dmp")), DumpOf("")) << shown;
    }
    if (c.simulator) {
      // Only the size is checked here; the test of a name outside ASCII compares the contents of
      // two runs.
      EXPECT_EQ(ReadFile(dir.File("t.fxp")).size(), 2269u) << shown;
    }
  }
}

TEST(BaseNameTest, OnlyTheLastComponentHoldsTheExtension) {
  // The last dot of the last component starts the extension, so prog.v1.asm loses only .asm. A dot
  // in a directory name does not count, and neither does one that begins the component: .asm stays
  // whole.
  const std::pair<const char*, const char*> cases[] = {
      {"test.asm", "test"},
      {"a.asm", "a"},
      {"prog.v1.asm", "prog.v1"},
      {"a.b.c", "a.b"},
      {"work/test.asm", "work/test"},
      {"dir.v2/prog", "dir.v2/prog"},
      {"../prog", "../prog"},
      {"prog", "prog"},
      {".asm", ".asm"},
      {"work/.asm", "work/.asm"},
      {"x.", "x"},
      {"a/b.c/d.e", "a/b.c/d"},
  };
  for (const auto& [source, base] : cases) {
    EXPECT_EQ(BaseName(source), base) << source;
  }
}

TEST_F(DriverTest, OutputFilesGoBesideTheSource) {
  ASSERT_TRUE(std::filesystem::create_directory(Path("dir.v2")));
  WriteFile(Path("dir.v2/prog"), kLabels);
  test::RunResult r = Run({"-ds", "dir.v2/prog"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(FileExists(Path("dir.v2/prog.dmp")));
  EXPECT_TRUE(FileExists(Path("dir.v2/prog.fxp")));
  // Cutting dir.v2/prog at its only dot would have put the dump here, outside the directory.
  EXPECT_FALSE(FileExists(Path("dir.dmp")));

  WriteFile(Path("dir.v2/.asm"), kLabels);
  r = Run({"-d", "dir.v2/.asm"});
  EXPECT_EQ(r.status, 0);
  // The base name of .asm is the full name, so the new extension is appended instead of replacing
  // it.
  EXPECT_TRUE(FileExists(Path("dir.v2/.asm.dmp")));
}

TEST_F(DriverTest, NamesOfAnyLength) {
  // Far past any fixed buffer: 20 directories of 200 characters each. Under
  // Wine the whole name becomes a Unix one below the prefix's own long
  // directory, which must stay within Linux's limit of 4096 bytes: 150
  // there, still far past the 260 that Windows programs often allow.
  std::string dir = dir_.path();
  // The same path twice: dir is the full name for the test's own file calls, relative is what the
  // program is given.
  std::string relative;
  for (int i = 0; i < 20; ++i) {
    // Each level has its own letter, a to t. With the slashes the relative path has 20 * 201 =
    // 4020 characters, or 20 * 151 = 3020 on Windows.
    std::string component(test::OnWindows() ? 150 : 200,
                          static_cast<char>('a' + i));
    dir += "/" + component;
    relative += component + "/";
    // create_directory makes only the last component, so each level has to exist before the next.
    ASSERT_TRUE(std::filesystem::create_directory(dir));
  }
  WriteFile(dir + "/prog.asm", kLabels);
  test::RunResult r = Run({"-ds", relative + "prog.asm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir + "/prog.dmp"), DumpOf(""));
  EXPECT_TRUE(FileExists(dir + "/prog.fxp"));

  // The message has to carry the long name uncut as well.
  r = Run({"-s", relative + "missing.asm"});
  EXPECT_EQ(r.err,
            "nibl: " + relative + "missing.asm: No such file or directory\n");
}

TEST_F(DriverTest, SourceNameBeginningOutsideAscii) {
  // "\xc3\xa9" is é in UTF-8; nibl gets the bytes as they are, no shell
  // between.
  const std::string name = "\xc3\xa9";
  WriteFile(Path(name + ".asm"), "ka\n");
  test::RunResult r = Run({"-ds", name + ".asm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "00:0        ka\n");
  // The exact directory contents show that the outputs keep the same bytes in their names and that
  // no file appeared under another spelling.
  EXPECT_EQ(
      DirectoryEntries(dir_.path()),
      (std::vector<std::string>{name + ".asm", name + ".dmp", name + ".fxp"}));
  EXPECT_EQ(ReadFile(Path(name + ".dmp")), DumpOf("0"));
  TempDir plain;
  WriteFile(plain.File("t.asm"), "ka\n");
  ASSERT_EQ(RunNibl(plain.path(), {"-s", "t.asm"}).status, 0);
  // The same source under a plain name gives an identical simulator file, so the source's name
  // leaves no trace in it.
  EXPECT_EQ(ReadFile(Path(name + ".fxp")), ReadFile(plain.File("t.fxp")));
}

TEST_F(DriverTest, MissingSourceRemovesOnlyTheSimulatorFile) {
  WriteFile(Path("gone.fxp"), "old simulator file");
  WriteFile(Path("gone.dmp"), "old dump file");
  // With -s, an old simulator file goes even though there is no source to assemble, so it cannot
  // pass for the result of this run. The old dump stays.
  test::RunResult r = Run({"-s", "gone.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "nibl: gone.asm: No such file or directory\n");
  EXPECT_FALSE(FileExists(Path("gone.fxp")));
  EXPECT_EQ(ReadFile(Path("gone.dmp")), "old dump file");

  WriteFile(Path("gone.fxp"), "old simulator file");
  // Without -s the simulator file is not this run's output, so it is left alone.
  r = Run({"-d", "gone.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(Path("gone.fxp")), "old simulator file");
}

TEST_F(DriverTest, EmptySourceNameRemovesNothing) {
  // An empty source name has an empty base name, so .fxp is exactly the file that the removal
  // would hit.
  WriteFile(Path(".fxp"), "keep");
  test::RunResult r = Run({"-ds", ""});
  EXPECT_EQ(r.status, 1);
  // With no name to show, the message goes straight from the program's name to the error.
  EXPECT_EQ(r.err, "nibl: No such file or directory\n");
  EXPECT_EQ(ReadFile(Path(".fxp")), "keep");
}

TEST_F(DriverTest, DirectoryAsSourceIsAReadError) {
  ASSERT_TRUE(std::filesystem::create_directory(Path("src.asm")));
  WriteFile(Path("src.fxp"), "old");
  test::RunResult r = Run({"-ds", "src.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The failure has to be reported as a read error with the source's name; taken for a normal end
  // of input, it would look like an empty program.
  EXPECT_EQ(r.err, "nibl: src.asm: Is a directory\n");
  EXPECT_FALSE(FileExists(Path("src.fxp")));
  EXPECT_FALSE(FileExists(Path("src.dmp")));
}

TEST_F(DriverTest, LineErrorInPassOneWritesNothing) {
  WriteFile(Path("t.asm"), "one\ntwo three\none\n");
  WriteFile(Path("t.fxp"), "old");
  test::RunResult r = Run({"-ds", "t.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");  // pass 1 lists nothing
  EXPECT_EQ(r.err,
            "nibl: t.asm: Line 2: Syntax error.\n"
            "nibl: t.asm: Line 3: Label name redefined.\n");
  EXPECT_FALSE(FileExists(Path("t.dmp")));
  // The old simulator file is removed although no new one is written.
  EXPECT_FALSE(FileExists(Path("t.fxp")));
}

TEST_F(DriverTest, DumpFileThatCannotBeCreated) {
  WriteFile(Path("t.asm"), kLabels);
  WriteFile(Path("t.fxp"), "old");
  // A directory under the output's name makes creating the dump fail, whatever the user's
  // permissions.
  ASSERT_TRUE(std::filesystem::create_directory(Path("t.dmp")));
  test::RunResult r = Run({"-ds", "t.asm"});
  EXPECT_EQ(r.status, 1);
  // The listing is complete, because the output files are written only after it.
  EXPECT_EQ(r.out, kLabelsListing);
  EXPECT_EQ(r.err, "nibl: t.dmp: Is a directory\n");
  // The dump comes before the simulator file, so its failure ends the run with the old simulator
  // file gone and no new one made.
  EXPECT_FALSE(FileExists(Path("t.fxp")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("t.dmp")));
}

TEST_F(DriverTest, SimulatorFileThatCannotBeCreatedKeepsTheDump) {
  WriteFile(Path("t.asm"), kLabels);
  ASSERT_TRUE(std::filesystem::create_directory(Path("t.fxp")));
  test::RunResult r = Run({"-ds", "t.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: t.fxp: Is a directory\n");
  // The dump was finished first, and the later failure does not undo it.
  EXPECT_EQ(ReadFile(Path("t.dmp")), DumpOf(""));
  // The directory under the simulator name stays.
  EXPECT_TRUE(std::filesystem::is_directory(Path("t.fxp")));
}

TEST_F(DriverTest, FailedDumpWriteKeepsTheEarlierFile) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no file-size limit";
  WriteFile(Path("t.asm"), kLabels);
  WriteFile(Path("t.dmp"), "earlier dump");
  WriteFile(Path("t.fxp"), "earlier simulator file");
  // The last argument limits the size of files the program may write: 100 bytes, less than the 222
  // of the dump.
  test::RunResult r = RunNibl(dir_.path(), {"-ds", "t.asm"}, nullptr, 100);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: DumpObject: failed.\n\n");
  // The old contents are whole, so the new dump must not be written over the earlier file in
  // place.
  EXPECT_EQ(ReadFile(Path("t.dmp")), "earlier dump");
  EXPECT_FALSE(FileExists(Path("t.fxp")));
  // Looks at the whole directory, so that a partly written file left under some other name is
  // found too.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    left.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no fixed order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"t.asm", "t.dmp"}));
}

TEST_F(DriverTest, FailedSimulatorWriteKeepsTheNewDump) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no file-size limit";
  WriteFile(Path("t.asm"), kLabels);
  // Room for the 222-byte dump but not for the 2269-byte simulator file.
  test::RunResult r = RunNibl(dir_.path(), {"-ds", "t.asm"}, nullptr, 1000);
  EXPECT_EQ(r.status, 1);
  // The message names the step that failed, which tells this case from a failed dump.
  EXPECT_EQ(r.err, "nibl: WriteObject: failed.\n\n");
  EXPECT_EQ(ReadFile(Path("t.dmp")), DumpOf(""));
  EXPECT_FALSE(FileExists(Path("t.fxp")));
}

TEST_F(DriverTest, ListingOnAFullDeviceFailsTheRun) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no /dev/full";
  WriteFile(Path("t.asm"), kLabels);
  WriteFile(Path("t.fxp"), "old");
  // Each write to /dev/full fails for lack of space. The run has to notice this before it creates
  // any output file, and the old simulator file still goes.
  test::RunResult r = RunNibl(dir_.path(), {"-ds", "t.asm"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: standard output: No space left on device\n");
  EXPECT_FALSE(FileExists(Path("t.dmp")));
  EXPECT_FALSE(FileExists(Path("t.fxp")));
}

TEST_F(DriverTest, ListingAndMessagesInterleaveInOrder) {
  // Both streams into one file, as with 2>&1: each message stands after
  // the listing of the lines before it.
  std::string source;
  // The listing comes to 3000 * 37 = 111000 bytes, enough to overflow an ordinary output buffer
  // many times, so text held back in a buffer would show up out of place.
  for (int i = 0; i < 3000; ++i) source += "; a comment line to list\n";
  // Undefined labels are found while the listing is being written, unlike the pass 1 errors above,
  // so messages and listed lines mix.
  source += "jump nowhere\nka\njump nowhere\n";
  WriteFile(Path("t.asm"), source);
  test::RunResult r = RunNibl(dir_.path(), {"t.asm"}, "2>&1");
  EXPECT_EQ(r.status, 1);
  std::string listed;
  for (int i = 0; i < 3000; ++i)
    listed += "            ; a comment line to list\n";
  // With the streams joined, all output is in err. The two failed jumps are not listed, and ka
  // still stands at 00:0, so the first of them took up no room.
  EXPECT_EQ(r.err, listed +
                       "nibl: t.asm: Line 3001: Label not defined.\n"
                       "00:0        ka\n"
                       "nibl: t.asm: Line 3003: Label not defined.\n");
}

TEST_F(DriverTest, OutputPermissions) {
  if (test::OnWindows()) {
    GTEST_SKIP() << "Windows has no file modes or umask; a replaced output "
                    "gets the directory's default permissions";
  }
  WriteFile(Path("t.asm"), kLabels);
  // The program inherits the mask from the test process, so it is set here and the previous one
  // put back at the end.
  mode_t mask = ::umask(022);
  test::RunResult r = Run({"-ds", "t.asm"});
  ASSERT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(::stat(Path("t.dmp").c_str(), &st), 0);
  // 0666 without the bits of 022 is 0644. The mask 07777 removes the file type from st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(Path("t.fxp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  {
    // New files under another umask: 0666 less it, not a fixed mode.
    TempDir other;
    WriteFile(other.File("t.asm"), kLabels);
    ::umask(027);
    r = RunNibl(other.path(), {"-ds", "t.asm"});
    ::umask(022);
    ASSERT_EQ(r.status, 0);
    for (const char* name : {"t.dmp", "t.fxp"}) {
      ASSERT_EQ(::stat(other.File(name).c_str(), &st), 0);
      // 0666 without the bits of 027 is 0640.
      EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
  }
  // Overwriting keeps the permissions that the file already had.
  ASSERT_EQ(::chmod(Path("t.fxp").c_str(), 0600), 0);
  r = Run({"-ds", "t.asm"});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(::stat(Path("t.fxp").c_str(), &st), 0);
  // A new file would have 0644 under this umask, so 0600 can only come from the file that was
  // replaced.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::umask(mask);
}

// No file there before, under each umask: the mode that a file created
// afresh gets, set in nibl's own process. A dangling link is no file either:
// the stat of the name fails, so no mode is read from it; the link's own
// mode, 0777, is no file's.
TEST_F(DriverTest, NewOutputFilesTakeTheUmask) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no file modes or umask";
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  // Each mode is 0666 with the umask's bits removed: 002 leaves 0664, and 077 leaves 0600.
  for (const Case& c :
       {Case{022, 0644}, Case{027, 0640}, Case{002, 0664}, Case{077, 0600}}) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "umask %03o",
                  static_cast<unsigned>(c.umask));
    // Names the umask in octal in any failure reported inside the loop.
    SCOPED_TRACE(shown);
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(dangling ? "where dangling links were"
                            : "where nothing was");
      TempDir dir;
      WriteFile(dir.File("t.asm"), kLabels);
      if (dangling) {
        // Nothing exists under the link's target, so following the link finds no file.
        std::filesystem::create_symlink("nowhere.dmp", dir.File("t.dmp"));
        std::filesystem::create_symlink("nowhere.fxp", dir.File("t.fxp"));
      }
      test::RunHooks hooks;
      // Run in the child process, so the test's own umask does not change and needs no restoring.
      hooks.child = [&c] {
        ::umask(c.umask);
        return true;
      };
      test::RunResult r =
          RunNibl(dir.path(), {"-ds", "t.asm"}, nullptr, -1, hooks);
      ASSERT_EQ(r.status, 0) << r.err;
      for (const char* name : {"t.dmp", "t.fxp"}) {
        // symlink_status does not follow links: a link still in place would show as a link here,
        // not as a regular file.
        std::filesystem::file_status file =
            std::filesystem::symlink_status(test::PathOf(dir.File(name)));
        EXPECT_EQ(file.type(), std::filesystem::file_type::regular) << name;
        EXPECT_EQ(static_cast<mode_t>(file.permissions()), c.mode) << name;
      }
      // The links were replaced, not written through: otherwise nowhere.dmp and nowhere.fxp would
      // be listed too.
      EXPECT_EQ(DirectoryEntries(dir.path()),
                (std::vector<std::string>{"t.asm", "t.dmp", "t.fxp"}));
    }
  }
}

}  // namespace
}  // namespace nibl
