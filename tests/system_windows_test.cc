// Behaviour that only Windows has: drive letters and backslashes, read-only
// and held-open outputs, named pipes, and lines that end in CR LF on the
// console. The POSIX build runs tests/system_posix_test.cc instead.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "platform/platform.h"
#include "test_util.h"

#ifndef NIBL_HOLD_RENAME
#error "NIBL_HOLD_RENAME must name the library that holds nibl at its rename"
#endif

namespace nibl {
namespace {

using test::DirectoryEntries;
using test::DumpOf;
using test::FileExists;
using test::ReadFile;
using test::RunNibl;
using test::TempDir;
using test::WriteFile;

std::wstring Wide(const std::string& name) {
  return test::PathOf(name).wstring();
}

TEST(UnprivilegedTest, TemporaryFileIsMadeBesideTheOutput) {
  GTEST_SKIP() << "runs nibl as another user from a forked child; Windows "
                  "has no fork, and Wine runs every program as one user";
}

TEST(BaseNameTest, BackslashesAndDrivesEndTheDirectoryPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"dir.v2\\prog", "dir.v2\\prog"},
      {"dir.v2\\prog.asm", "dir.v2\\prog"},
      {"a\\b.c\\d.e", "a\\b.c\\d"},
      {"a/b.c\\d", "a/b.c\\d"},
      {"a\\b.c/d", "a\\b.c/d"},
      {"dir\\.asm", "dir\\.asm"},
      {"C:prog.asm", "C:prog"},
      {"c:prog", "c:prog"},
      {"C:.asm", "C:.asm"},
      {"C:\\work.v1\\test.asm", "C:\\work.v1\\test"},
      {"C:\\work.v1\\test", "C:\\work.v1\\test"},
      {"\\\\server\\share.x\\prog", "\\\\server\\share.x\\prog"},
      // Only a letter before the colon makes a drive.
      {"1:.asm", "1:"},
  };
  for (const auto& [source, base] : cases) {
    EXPECT_EQ(BaseName(source), base) << source;
  }
}

TEST(SystemMessageTest, ErrorsReadAsOnLinux) {
  // The C runtime's own texts differ on Windows ("Not enough space").
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EISDIR, "Is a directory"},
      {ENOSPC, "No space left on device"},
      {EEXIST, "File exists"},
      {ENOMEM, "Cannot allocate memory"},
      {ENAMETOOLONG, "File name too long"},
      {EXDEV, "Invalid cross-device link"},
      {EBUSY, "Device or resource busy"},
      {EPIPE, "Broken pipe"},
      {EIO, "Input/output error"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_STREQ(SystemMessage(error), text) << error;
  }
}

class WindowsRunTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  test::RunResult Run(const std::vector<std::string>& args) {
    return RunNibl(dir_.path(), args);
  }
  void SetReadOnly(const std::string& name, bool read_only) {
    ASSERT_TRUE(::SetFileAttributesW(
        Wide(Path(name)).c_str(),
        read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL));
  }
  bool IsReadOnly(const std::string& name) {
    DWORD attributes = ::GetFileAttributesW(Wide(Path(name)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }

  TempDir dir_;
};

TEST_F(WindowsRunTest, BackslashNamesKeepOutputsBesideTheSource) {
  ASSERT_TRUE(std::filesystem::create_directories(Path("dir.v2")));
  WriteFile(Path("dir.v2/prog"), "ka\n");
  test::RunResult r = Run({"-ds", "dir.v2\\prog"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "00:0        ka\n");
  EXPECT_EQ(DirectoryEntries(Path("dir.v2")),
            (std::vector<std::string>{"prog", "prog.dmp", "prog.fxp"}));
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"dir.v2"}));
  EXPECT_EQ(ReadFile(Path("dir.v2/prog.dmp")), DumpOf("0"));

  ASSERT_TRUE(std::filesystem::create_directories(Path("a/b.c")));
  WriteFile(Path("a/b.c/d.e"), "ka\n");
  r = Run({"-d", "a\\b.c\\d.e"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DirectoryEntries(Path("a/b.c")),
            (std::vector<std::string>{"d.dmp", "d.e"}));
}

TEST_F(WindowsRunTest, DriveLetterNames) {
  // The test's directory is the current one of its drive in the run, so
  // "C:t.asm" names the file in it.
  const std::string drive = dir_.path().substr(0, 2);
  ASSERT_EQ(drive[1], ':') << dir_.path();
  WriteFile(Path("t.asm"), "ka\nao\n");
  test::RunResult r = Run({"-ds", drive + "t.asm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "00:0        ka\n01:1        ao\n");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"t.asm", "t.dmp", "t.fxp"}));
  EXPECT_EQ(ReadFile(Path("t.dmp")), DumpOf("01"));

  r = Run({"-s", drive + "gone.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: " + drive + "gone.asm: No such file or directory\n");

  // The drive ends the directory part: ".asm" after it is a whole name,
  // which keeps its dot.
  WriteFile(Path(".asm"), "ka\n");
  r = Run({"-d", drive + ".asm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(FileExists(Path(".asm.dmp")));
  EXPECT_FALSE(FileExists(Path(".dmp")));
  std::filesystem::remove(test::PathOf(Path(".asm")));
  std::filesystem::remove(test::PathOf(Path(".asm.dmp")));

  // A whole path in backslashes, run from elsewhere: the outputs still go
  // beside the source, and the temporary files with them.
  std::filesystem::remove(Path("t.dmp"));
  std::filesystem::remove(Path("t.fxp"));
  std::string whole =
      test::NameOf(test::PathOf(Path("t.asm")).make_preferred());
  ASSERT_EQ(whole.find('/'), std::string::npos) << whole;
  TempDir elsewhere;
  r = RunNibl(elsewhere.path(), {"-ds", whole});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"t.asm", "t.dmp", "t.fxp"}));
  EXPECT_TRUE(DirectoryEntries(elsewhere.path()).empty());
}

TEST_F(WindowsRunTest, NamesOutsideTheAnsiCodePage) {
  // Greek and CJK letters have no place in the ANSI code page that the C
  // runtime's own arguments are in: nibl must take the wide command line.
  for (const std::string name : {"\xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82",
                                 "\xe7\xa8\x8b\xe5\xba\x8f"}) {
    TempDir dir;
    WriteFile(dir.File(name + ".asm"), "ka\n");
    test::RunResult r = RunNibl(dir.path(), {"-ds", name + ".asm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DirectoryEntries(dir.path()),
              (std::vector<std::string>{name + ".asm", name + ".dmp",
                                        name + ".fxp"}));
    EXPECT_EQ(ReadFile(dir.File(name + ".dmp")), DumpOf("0"));
    // Messages give the name in UTF-8, as it came.
    r = RunNibl(dir.path(), {"-d", name + "2.asm"});
    EXPECT_EQ(r.err, "nibl: " + name + "2.asm: No such file or directory\n");
  }
}

TEST_F(WindowsRunTest, OutputsAreReplacedRunAfterRun) {
  WriteFile(Path("t.dmp"), "a dump from long ago");
  WriteFile(Path("t.fxp"), "a simulator file from long ago");
  const std::pair<const char*, const char*> runs[] = {
      {"ka\n", "0"}, {"ao\n", "1"}, {"ao\nka\n", "10"}, {"ao\nka\n", "10"}};
  for (const auto& [source, nibbles] : runs) {
    SCOPED_TRACE(source);
    WriteFile(Path("t.asm"), source);
    test::RunResult r = Run({"-ds", "t.asm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(Path("t.dmp")), DumpOf(nibbles));
    EXPECT_EQ(ReadFile(Path("t.fxp")).size(), 2269u);
    EXPECT_EQ(DirectoryEntries(dir_.path()),
              (std::vector<std::string>{"t.asm", "t.dmp", "t.fxp"}));
  }
}

TEST_F(WindowsRunTest, ReadOnlyOutputIsLeftAlone) {
  WriteFile(Path("t.asm"), "ka\n");
  WriteFile(Path("t.dmp"), "kept dump");
  WriteFile(Path("t.fxp"), "stale simulator file");
  SetReadOnly("t.dmp", true);
  test::RunResult r = Run({"-ds", "t.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "00:0        ka\n");
  EXPECT_EQ(r.err, "nibl: t.dmp: Permission denied\n");
  EXPECT_EQ(ReadFile(Path("t.dmp")), "kept dump");
  EXPECT_TRUE(IsReadOnly("t.dmp"));
  // The failed run removes its stale simulator file, as on Linux.
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"t.asm", "t.dmp"}));
  SetReadOnly("t.dmp", false);

  // A read-only simulator file is neither replaced nor removed.
  WriteFile(Path("t.fxp"), "kept simulator file");
  SetReadOnly("t.fxp", true);
  r = Run({"-ds", "t.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: t.fxp: Permission denied\n");
  EXPECT_EQ(ReadFile(Path("t.dmp")), DumpOf("0"));
  EXPECT_EQ(ReadFile(Path("t.fxp")), "kept simulator file");
  WriteFile(Path("t.asm"), "x y\n");
  r = Run({"-ds", "t.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: t.asm: Line 1: Syntax error.\n");
  EXPECT_EQ(ReadFile(Path("t.fxp")), "kept simulator file");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"t.asm", "t.dmp", "t.fxp"}));
  SetReadOnly("t.fxp", false);
}

TEST_F(WindowsRunTest, AnOutputHeldOpenIsNotLost) {
  // As a simulator holds the file it loaded: read, shared for reading only.
  WriteFile(Path("t.asm"), "ka\n");
  WriteFile(Path("t.dmp"), "held dump");
  HANDLE held =
      ::CreateFileW(Wide(Path("t.dmp")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  test::RunResult r = Run({"-d", "t.asm"});
  ::CloseHandle(held);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("nibl: t.dmp: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(ReadFile(Path("t.dmp")), "held dump");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"t.asm", "t.dmp"}));

  r = Run({"-d", "t.asm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("t.dmp")), DumpOf("0"));
}

TEST_F(WindowsRunTest, ConsoleLinesEndInCrLfAndFilesAsOnLinux) {
  // A pass-2 error: listing and message both. A stray CR in a comment is
  // kept as it is; only the line ends change.
  WriteFile(Path("t.asm"), "ka\n; a\rb\njump nowhere\nao\n");
  test::RunResult r = Run({"-ds", "t.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.raw_out,
            "00:0        ka\r\n"
            "            ; a\rb\r\n"
            "01:1        ao\r\n");
  EXPECT_EQ(r.raw_err, "nibl: t.asm: Line 3: Label not defined.\r\n");

  r = Run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.raw_err.rfind("Tetrabit Assembler - ver. 0.2\r\n", 0), 0u);

  // The same program with CR LF line ends lists the same, and its files
  // are the bytes Linux writes: CR LF inside the dump, once.
  WriteFile(Path("t.asm"), "ka\r\nao\r\n");
  r = Run({"-ds", "t.asm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.raw_out, "00:0        ka\r\n01:1        ao\r\n");
  std::string dump = ReadFile(Path("t.dmp"));
  EXPECT_EQ(dump, DumpOf("01"));
  EXPECT_EQ(dump.find("\r\r"), std::string::npos);
  EXPECT_EQ(ReadFile(Path("t.fxp")),
            AssembleInMemory("ka\nao\n", "t.asm").simulator);
}

// Serves the bytes once through a named pipe, as a generator would.
class PipeServer {
 public:
  explicit PipeServer(const std::string& bytes) {
    static int counter = 0;
    name_ = "\\\\.\\pipe\\nibl-test-" +
            std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    pipe_ = ::CreateNamedPipeW(Wide(name_).c_str(), PIPE_ACCESS_OUTBOUND,
                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64 * 1024,
                               64 * 1024, 0, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    thread_ = std::thread([this, bytes] {
      if (!::ConnectNamedPipe(pipe_, nullptr) &&
          ::GetLastError() != ERROR_PIPE_CONNECTED) {
        return;
      }
      for (size_t done = 0; done < bytes.size();) {
        DWORD n = 0;
        if (!::WriteFile(pipe_, bytes.data() + done,
                         static_cast<DWORD>(bytes.size() - done), &n,
                         nullptr)) {
          break;
        }
        done += n;
      }
      // Until the reader has taken everything.
      ::FlushFileBuffers(pipe_);
      ::CloseHandle(pipe_);
    });
  }
  ~PipeServer() {
    if (!thread_.joinable()) return;
    // Releases a server that no one connected to.
    HANDLE client = ::CreateFileW(Wide(name_).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) ::CloseHandle(client);
    thread_.join();
  }
  bool ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
};

TEST_F(WindowsRunTest, NamedPipeSourceIsReadOnce) {
  // A pipe can be read only once: pass 2 must run over what pass 1 read.
  const std::pair<const char*, std::string> sources[] = {
      {"a clean program", "loop: tia 5\n cal dspr\n jump loop\n dn 1,2,3\n"},
      {"an error in pass 1", "ka\n tia 16\nao\n"},
      {"an error in pass 2", "ka\n jump nowhere\nao\n"},
      {"CR LF and no last line feed", "ka\r\n\r\nao"},
      {"a 0x1A byte ends the input", "ka\n\x1a garbage\n"},
      {"an empty source", ""},
      {"more than any block", "ka ;" + std::string(200000, 'x') + "\nao\n"},
  };
  for (const auto& [what, bytes] : sources) {
    SCOPED_TRACE(what);
    WriteFile(Path("t.asm"), bytes);
    test::RunResult file = Run({"t.asm"});
    PipeServer server(bytes);
    ASSERT_TRUE(server.ok());
    test::RunResult piped = Run({server.name()});
    EXPECT_EQ(piped.status, file.status);
    EXPECT_EQ(piped.out, file.out);
    EXPECT_EQ(piped.err, test::ReplaceAll(file.err, "t.asm", server.name()));
  }
}

TEST_F(WindowsRunTest, OutputNameInAnotherCaseIsTheSource) {
  // One file on Windows, whose names ignore case: nibl must not write over
  // it, nor remove it as a stale simulator file.
  WriteFile(Path("prog.DMP"), "ka\n");
  test::RunResult r = Run({"-d", "prog.DMP"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: prog.dmp: Output file is the source file\n");
  WriteFile(Path("bad.FXP"), "x y\n");
  r = Run({"-s", "bad.FXP"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: bad.fxp: Output file is the source file\n");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"bad.FXP", "prog.DMP"}));
  EXPECT_EQ(ReadFile(Path("prog.DMP")), "ka\n");
  EXPECT_EQ(ReadFile(Path("bad.FXP")), "x y\n");
}

// Every file under dir, by its name below dir, with its bytes; a directory
// by its name alone.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(test::PathOf(dir))) {
    std::string name = test::NameOf(
        std::filesystem::relative(entry.path(), test::PathOf(dir)));
    files[name] = entry.is_directory() ? "(a directory)"
                                       : ReadFile(test::NameOf(entry.path()));
  }
  return files;
}

TEST(WindowsNameTest, NamesThatAreNotTheFileTheySpell) {
  // Windows takes a name with a device's name before its first dot for the
  // device, a colon in the last component for a stream, and drops trailing
  // dots and spaces. A run that would write or remove anything but the
  // file named ends before it has read the source; one whose names are
  // plain files runs as usual.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* err;  // empty for a run that succeeds, listing "ka"
    std::vector<std::string> created;
  };
  const Case cases[] = {
      {"a device name with an extension",
       {"-ds", "nul.asm"},
       "nibl: nul.dmp: Output file is a device\n",
       {}},
      {"in capitals and without an extension",
       {"-s", "NUL"},
       "nibl: NUL.fxp: Output file is a device\n",
       {}},
      {"aux",
       {"-d", "aux.asm"},
       "nibl: aux.dmp: Output file is a device\n",
       {}},
      {"a serial port in mixed case",
       {"-s", "Com1.asm"},
       "nibl: Com1.fxp: Output file is a device\n",
       {}},
      {"a printer port before two extensions",
       {"-d", "lpt9.txt.asm"},
       "nibl: lpt9.txt.dmp: Output file is a device\n",
       {}},
      {"a space after the device name",
       {"-d", "prn .asm"},
       "nibl: prn .dmp: Output file is a device\n",
       {}},
      {"a trailing dot on the source",
       {"-d", "nul.asm."},
       "nibl: nul.asm.dmp: Output file is a device\n",
       {}},
      {"the console, with a trailing dot",
       {"-d", "CON.ASM."},
       "nibl: CON.ASM.dmp: Output file is a device\n",
       {}},
      {"the console, with a space",
       {"-s", "con .asm"},
       "nibl: con .fxp: Output file is a device\n",
       {}},
      {"in a directory",
       {"-ds", "dir\\com9.asm"},
       "nibl: dir\\com9.dmp: Output file is a device\n",
       {}},
      {"a pipe",
       {"-d", "\\\\.\\pipe\\nibl-test-no-such-pipe"},
       "nibl: \\\\.\\pipe\\nibl-test-no-such-pipe.dmp: Output file is a "
       "device\n",
       {}},
      {"a stream of another file",
       {"-ds", "ab:c.asm"},
       "nibl: ab:c.dmp: Output file is a stream of another file\n",
       {}},
      {"the simulator file as a stream",
       {"-s", "ab:c.asm"},
       "nibl: ab:c.fxp: Output file is a stream of another file\n",
       {}},
      {"a stream of a file in a directory",
       {"-d", "dir\\file:stream"},
       "nibl: dir\\file:stream.dmp: Output file is a stream of another file\n",
       {}},
      {"a trailing space makes the dump name the source's",
       {"-d", "tour.dmp "},
       "nibl: tour.dmp: Output file is the source file\n",
       {}},
      // The failed run would otherwise remove its source as a stale file.
      {"a trailing space makes the simulator name the source's",
       {"-s", "tour.fxp "},
       "nibl: tour.fxp: Output file is the source file\n",
       {}},
      // Plain file names, whatever the source's name holds.
      {"a source in a stream", {"-ds", "a.asm:b"}, "", {"a.dmp", "a.fxp"}},
      {"a trailing dot is dropped", {"-ds", "x."}, "", {"x.dmp", "x.fxp"}},
      {"a trailing space is dropped",
       {"-ds", "t.asm "},
       "",
       {"t.dmp", "t.fxp"}},
      {"a device name inside a name",
       {"-ds", "connul.asm"},
       "",
       {"connul.dmp", "connul.fxp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.File("tour.dmp"), "ka\n");
    WriteFile(dir.File("tour.fxp"), "x y\n");
    WriteFile(dir.File("ab"), "the file whose streams the outputs would be");
    WriteFile(dir.File("ab:c.asm"), "ka\n");
    WriteFile(dir.File("a.asm:b"), "ka\n");
    WriteFile(dir.File("x"), "ka\n");
    WriteFile(dir.File("t.asm"), "ka\n");
    WriteFile(dir.File("connul.asm"), "ka\n");
    ASSERT_TRUE(
        std::filesystem::create_directory(test::PathOf(dir.File("dir"))));
    WriteFile(dir.File("dir/file:stream"), "ka\n");
    const std::map<std::string, std::string> before = Snapshot(dir.path());
    // Should nibl read a device after all, the run fails, not the suite.
    test::RunOptions options;
    options.no_console = true;
    options.timeout_seconds = 30;
    test::RunResult r = RunNibl(dir.path(), c.args, options);
    std::string err = c.err;
    EXPECT_EQ(r.status, err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, err.empty() ? "00:0        ka\n" : "");
    std::map<std::string, std::string> after = Snapshot(dir.path());
    for (const std::string& name : c.created) {
      EXPECT_EQ(after.erase(name), 1u) << name;
    }
    EXPECT_EQ(after, before);
  }
}

TEST(WindowsNameTest, AnotherFilesShortNameIsNotAnOutput) {
  // Windows gives a long name a short one of the 8.3 form, and opens the
  // file under either: an output named like another file's short name
  // would replace that file, or remove it after a failed -s.
  TempDir dir;
  WriteFile(dir.File("programme notes.dmp"), "notes");
  WriteFile(dir.File("programme notes.fxp"), "more notes");
  auto short_base = [&](const std::string& name) {
    wchar_t short_name[MAX_PATH];
    DWORD length =
        ::GetShortPathNameW(Wide(dir.File(name)).c_str(), short_name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    std::string text = test::NameOf(
        std::filesystem::path(short_name).filename().replace_extension());
    return text.find(' ') == std::string::npos ? text : std::string();
  };
  const std::string dump_alias = short_base("programme notes.dmp");
  const std::string simulator_alias = short_base("programme notes.fxp");
  if (dump_alias.empty() || simulator_alias.empty()) {
    GTEST_SKIP() << "this file system gives no short names";
  }
  WriteFile(dir.File(dump_alias + ".asm"), "ka\n");
  WriteFile(dir.File(simulator_alias + ".asm"), "x y\n");
  const std::map<std::string, std::string> before = Snapshot(dir.path());

  test::RunResult r = RunNibl(dir.path(), {"-d", dump_alias + ".asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: " + dump_alias +
                       ".dmp: Output file is another file's short name\n");
  EXPECT_EQ(r.out, "");
  r = RunNibl(dir.path(), {"-s", simulator_alias + ".asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: " + simulator_alias +
                       ".fxp: Output file is another file's short name\n");
  // The source's own short name is the source: that message comes first.
  r = RunNibl(dir.path(), {"-d", dump_alias + ".dmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "nibl: " + dump_alias + ".dmp: Output file is the source file\n");
  EXPECT_EQ(Snapshot(dir.path()), before);

  // Once the long name is given, it is the output.
  WriteFile(dir.File("programme notes.asm"), "ka\n");
  r = RunNibl(dir.path(), {"-ds", "programme notes.asm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("programme notes.dmp")), DumpOf("0"));
}

TEST(WindowsNameTest, ADeviceIsReadAsTheSource) {
  // Reading is what nibl is asked to do: nul.asm is an empty source, as
  // /dev/null is on Linux, under a short name or a long one.
  TempDir dir;
  std::string relative;
  for (int i = 0; i < 3; ++i) {
    relative += std::string(100, static_cast<char>('a' + i)) + "\\";
    ASSERT_TRUE(
        std::filesystem::create_directory(test::PathOf(dir.File(relative))));
  }
  for (const std::string& name :
       {std::string("nul.asm"), relative + "NUL.asm"}) {
    SCOPED_TRACE(name.size());
    test::RunResult r = RunNibl(dir.path(), {name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }

  // con.asm is the console, read as "copy con" reads it, up to a line that
  // begins with Ctrl+Z. A run without a console has none to wait on, and
  // ends at once.
  test::RunOptions options;
  options.no_console = true;
  options.timeout_seconds = 30;
  for (const std::string name : {"con.asm", "CON"}) {
    test::RunResult r = RunNibl(dir.path(), {name}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nibl: " + name + ": No such device or address\n");
  }
}

TEST_F(WindowsRunTest, ClosedPipeOnStandardOutputEndsTheRun) {
  // The reader is gone before the listing is written. The reason is the C
  // runtime's, which gives Windows's closed pipe no errno of its own.
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "; a line of listing\n";
  WriteFile(Path("t.asm"), source);
  WriteFile(Path("t.fxp"), "stale");
  std::string name = "\\\\.\\pipe\\nibl-test-closed-" +
                     std::to_string(::GetCurrentProcessId());
  HANDLE pipe =
      ::CreateNamedPipeW(Wide(name).c_str(), PIPE_ACCESS_INBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::thread reader([pipe] {
    if (::ConnectNamedPipe(pipe, nullptr) ||
        ::GetLastError() == ERROR_PIPE_CONNECTED) {
      ::CloseHandle(pipe);
    }
  });
  test::RunResult r = RunNibl(dir_.path(), {"-ds", "t.asm"}, name.c_str());
  reader.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("nibl: standard output: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(DirectoryEntries(dir_.path()), (std::vector<std::string>{"t.asm"}));
}

// A run of nibl.exe -d t.asm in a console of its own, as in a terminal
// window, held at the rename of its finished temporary dump file by the
// hold library, which it is given before it starts.
class HeldRun {
 public:
  explicit HeldRun(const TempDir& dir) {
    static int counter = 0;
    std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"-" +
                       std::to_wstring(++counter);
    std::wstring ready_name = L"Local\\nibl-test-ready-" + tag;
    std::wstring go_name = L"Local\\nibl-test-go-" + tag;
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
    go_ = ::CreateEventW(nullptr, TRUE, FALSE, go_name.c_str());
    ::SetEnvironmentVariableW(L"NIBL_TEST_READY", ready_name.c_str());
    ::SetEnvironmentVariableW(L"NIBL_TEST_GO", go_name.c_str());

    HANDLE console_in_read, console_out_write;
    ::CreatePipe(&console_in_read, &console_in_, nullptr, 0);
    ::CreatePipe(&console_out_, &console_out_write, nullptr, 0);
    if (FAILED(::CreatePseudoConsole({80, 25}, console_in_read,
                                     console_out_write, 0, &console_))) {
      console_ = nullptr;
      return;
    }
    ::CloseHandle(console_in_read);
    ::CloseHandle(console_out_write);
    // The console's screen is not looked at, but must be read.
    drain_ = std::thread([this] {
      char block[4096];
      DWORD n;
      while (::ReadFile(console_out_, block, sizeof block, &n, nullptr) &&
             n > 0) {
      }
    });

    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes_.resize(size);
    auto* list =
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data());
    ::InitializeProcThreadAttributeList(list, 1, 0, &size);
    ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE,
                                console_, sizeof console_, nullptr, nullptr);
    // The listing and messages go to files, to be read afterwards.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto open = [&](const std::string& name, DWORD access, DWORD creation) {
      return ::CreateFileW(Wide(name).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    out_path_ = capture_.File("out");
    err_path_ = capture_.File("err");
    HANDLE in = open("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = open(out_path_, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = open(err_path_, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in;
    startup.StartupInfo.hStdOutput = out;
    startup.StartupInfo.hStdError = err;
    startup.lpAttributeList = list;
    std::wstring program = Wide(test::NiblBinary());
    std::wstring command_line = L"nibl -d t.asm";
    PROCESS_INFORMATION process{};
    BOOL started = ::CreateProcessW(
        program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
        EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
        Wide(dir.path()).c_str(), &startup.StartupInfo, &process);
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    ::SetEnvironmentVariableW(L"NIBL_TEST_READY", nullptr);
    ::SetEnvironmentVariableW(L"NIBL_TEST_GO", nullptr);
    if (!started) return;
    process_ = process.hProcess;
    id_ = process.dwProcessId;
    held_ =
        Inject() && ::ResumeThread(process.hThread) != static_cast<DWORD>(-1);
    ::CloseHandle(process.hThread);
  }

  ~HeldRun() {
    if (process_ != nullptr) {
      ::TerminateProcess(process_, 1);
      ::CloseHandle(process_);
    }
    if (console_ != nullptr) ::ClosePseudoConsole(console_);
    ::CloseHandle(console_in_);
    if (drain_.joinable()) drain_.join();
    ::CloseHandle(console_out_);
    ::CloseHandle(ready_);
    ::CloseHandle(go_);
  }

  bool started() const { return held_; }
  DWORD id() const { return id_; }

  // True once nibl waits at the rename; false when it ended first.
  bool WaitUntilHeld() {
    HANDLE either[] = {ready_, process_};
    return ::WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
  }

  // Lets a held rename go on should the run not have ended within a while,
  // then waits for the end: the exit status.
  DWORD Finish() {
    if (::WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) {
      ::SetEvent(go_);
      ::WaitForSingleObject(process_, 30000);
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process_, &status);
    return status;
  }

  std::string out() const { return ReadFile(out_path_); }
  std::string err() const { return ReadFile(err_path_); }

 private:
  // Loads the hold library into the process before its first instruction
  // runs: a thread of its own calls LoadLibraryW with the library's name.
  bool Inject() {
    std::wstring library =
        test::PathOf(NIBL_HOLD_RENAME).make_preferred().wstring();
    size_t bytes = (library.size() + 1) * sizeof(wchar_t);
    void* remote = ::VirtualAllocEx(process_, nullptr, bytes,
                                    MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote == nullptr ||
        !::WriteProcessMemory(process_, remote, library.c_str(), bytes,
                              nullptr)) {
      return false;
    }
    auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(::GetProcAddress(
            ::GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
    HANDLE thread =
        ::CreateRemoteThread(process_, nullptr, 0, load, remote, 0, nullptr);
    if (thread == nullptr) return false;
    DWORD loaded = 0;
    bool ok = ::WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0 &&
              ::GetExitCodeThread(thread, &loaded) && loaded != 0;
    ::CloseHandle(thread);
    return ok;
  }

  TempDir capture_;
  std::string out_path_;
  std::string err_path_;
  HANDLE ready_ = nullptr;
  HANDLE go_ = nullptr;
  HPCON console_ = nullptr;
  HANDLE console_in_ = nullptr;
  HANDLE console_out_ = nullptr;
  std::thread drain_;
  std::vector<char> attributes_;
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  bool held_ = false;
};

// Sends Ctrl+C to nibl's console from within it, as a key press would.
bool SendCtrlC(DWORD process_id) {
  ::FreeConsole();
  if (!::AttachConsole(process_id)) return false;
  // Ctrl+C reaches every process in the console, this one too.
  ::SetConsoleCtrlHandler(nullptr, TRUE);
  BOOL sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  ::FreeConsole();
  return sent != 0;
}

TEST(InterruptTest, WhileAnOutputFileIsWritten) {
  // Ctrl+Break and closing the console window reach the same handler in
  // nibl; Wine's console delivers neither, so only Ctrl+C is tested here.
  TempDir dir;
  WriteFile(dir.File("t.asm"), "ka\n");
  WriteFile(dir.File("t.dmp"), "earlier dump");
  HeldRun run(dir);
  ASSERT_TRUE(run.started()) << "nibl.exe did not start with the library";
  ASSERT_TRUE(run.WaitUntilHeld())
      << "nibl was not held with its temporary file: " << run.err();
  std::vector<std::string> while_held = DirectoryEntries(dir.path());
  ASSERT_EQ(while_held.size(), 3u);
  EXPECT_EQ(while_held[0].rfind(".nibl-", 0), 0u) << while_held[0];
  ASSERT_TRUE(SendCtrlC(run.id()));
  // Ended as Windows ends a program at Ctrl+C, the listing already out.
  EXPECT_EQ(run.Finish(), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(run.out(), "00:0        ka\r\n");
  EXPECT_EQ(run.err(), "");
  EXPECT_EQ(DirectoryEntries(dir.path()),
            (std::vector<std::string>{"t.asm", "t.dmp"}));
  EXPECT_EQ(ReadFile(dir.File("t.dmp")), "earlier dump");
}

}  // namespace
}  // namespace nibl
