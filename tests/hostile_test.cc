// Whatever an editor saved, a generator wrote or a full disk did: nibl ends
// every run with status 0 or 1, a clear message, and no file lost or left
// half-written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace nibl {
namespace {

using test::DirectoryEntries;
using test::FileExists;
using test::ReadFile;
using test::RunNibl;
using test::TempDir;
using test::WriteFile;

// Every line on standard error must be a line error of the known messages.
bool IsLineError(const std::string& line) {
  static const std::string kPrefix = "nibl: t.asm: Line ";
  static const char* kMessages[] = {
      "Syntax error",         "Operand error",     "Too many instructions",
      "Label name redefined", "Label not defined", "Interger overflow",
      "Divide by zero"};
  if (line.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  size_t i = kPrefix.size();
  size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == digits || line[digits] == '0') return false;
  for (const char* message : kMessages) {
    if (line.substr(i) == std::string(": ") + message + ".") return true;
  }
  return false;
}

void ExpectOnlyLineErrors(const std::string& err) {
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(IsLineError(line)) << line;
  }
}

size_t CountLines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class HostileTest : public ::testing::Test {
 protected:
  test::RunResult Assemble(const std::string& source,
                           std::vector<std::string> args = {"-ds", "t.asm"}) {
    WriteFile(dir_.File("t.asm"), source);
    return RunNibl(dir_.path(), args);
  }
  // A run that ends well writes both files whole; one that fails writes
  // neither, and leaves nothing else behind.
  void ExpectOutputsMatchStatus(const test::RunResult& r) {
    ASSERT_LE(r.status, 1) << "killed by a signal or sanitizer";
    if (r.status == 0) {
      EXPECT_EQ(ReadFile(dir_.File("t.dmp")).size(), 222u);
      EXPECT_EQ(ReadFile(dir_.File("t.fxp")).size(), 2269u);
      EXPECT_EQ(DirectoryEntries(dir_.path()),
                (std::vector<std::string>{"t.asm", "t.dmp", "t.fxp"}));
    } else {
      EXPECT_EQ(DirectoryEntries(dir_.path()),
                (std::vector<std::string>{"t.asm"}));
    }
  }

  TempDir dir_;
};

TEST_F(HostileTest, RandomBytes) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    std::mt19937 random(seed);
    std::string source(4096 * seed, '\0');
    for (char& c : source) c = static_cast<char>(random() & 0xFF);
    test::RunResult r = Assemble(source);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectOnlyLineErrors(r.err);
    EXPECT_EQ(r.status, r.err.empty() ? 0 : 1);
    ExpectOutputsMatchStatus(r);
  }
}

TEST_F(HostileTest, RandomTokens) {
  // Bytes that look like source get further into the parsers than noise.
  const char* pieces[] = {
      "ka",  "tia",  "jump", "dn",       "org",      "equ",   "ds",    "end",
      "cal", "dspr", "x",    "y1",       "5",        "0ffh",  "$",     "(",
      ")",   "+",    "-",    "*",        "/",        "%",     ",",     ":",
      ";",   " ",    "\n",   "hinibble", "lonibble", "65535", "99999", "a"};
  for (unsigned seed : {11u, 12u, 13u, 14u}) {
    std::mt19937 random(seed);
    std::string source;
    for (int i = 0; i < 20000; ++i) {
      source += pieces[random() % std::size(pieces)];
      source += random() % 3 == 0 ? " " : "";
    }
    test::RunResult r = Assemble(source);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectOnlyLineErrors(r.err);
    EXPECT_EQ(r.status, r.err.empty() ? 0 : 1);
    ExpectOutputsMatchStatus(r);
  }
}

TEST_F(HostileTest, EveryByteValue) {
  std::string source;
  for (int c = 0; c < 256; ++c) source += static_cast<char>(c);
  test::RunResult r = Assemble(source);
  // Line 1 ends at the line feed (byte 10): bytes 0..9 begin with a stray
  // NUL. Line 2 runs to the 0x1A byte that ends the input; it begins with a
  // vertical tab.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "nibl: t.asm: Line 1: Syntax error.\n"
            "nibl: t.asm: Line 2: Syntax error.\n");
  ExpectOutputsMatchStatus(r);
}

TEST_F(HostileTest, TenMegabyteLine) {
  std::string line = "ka" + std::string(10 << 20, ' ') + "; the end";
  test::RunResult r = Assemble(line + "\nao\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "00:0        " + line + "\n01:1        ao\n");
  ExpectOutputsMatchStatus(r);

  // A name of ten million characters keeps 79 of them.
  std::filesystem::remove(dir_.File("t.dmp"));
  std::filesystem::remove(dir_.File("t.fxp"));
  std::string name(10 << 20, 'n');
  r = Assemble(name + "\n" + name.substr(0, 79) + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: t.asm: Line 2: Label name redefined.\n");
  ExpectOutputsMatchStatus(r);
}

TEST_F(HostileTest, MillionOpenParentheses) {
  test::RunResult r =
      Assemble("ka\ndn " + std::string(1000000, '(') + "\nao\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: t.asm: Line 2: Operand error.\n");
  ExpectOutputsMatchStatus(r);

  r = Assemble("tia " + std::string(300000, '-') + "1\n");
  EXPECT_EQ(r.err, "nibl: t.asm: Line 1: Operand error.\n");
}

TEST_F(HostileTest, HundredThousandLabels) {
  std::string source;
  for (int i = 0; i < 100000; ++i) {
    source +=
        "label_" + std::to_string(i) + " equ " + std::to_string(i % 96) + "\n";
  }
  source += "dn label_99999 - 60, lonibble label_12345\n";
  test::RunResult r = Assemble(source);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(CountLines(r.out), 100001u);
  EXPECT_EQ(ReadFile(dir_.File("t.dmp")).substr(0, 9), "00: 3 9 f");
  ExpectOutputsMatchStatus(r);
}

// Sources of many labels alone on their lines, as the page takes them:
// every label must be defined in pass 1 and met again in pass 2, however
// many chunks and slots the table grew to hold them.
TEST_F(HostileTest, ManyLabelsAlone) {
  struct Case {
    int count;
    int length;  // of each name
  };
  for (const Case& c : {Case{139845, 4}, Case{200000, 4}, Case{1000000, 6}}) {
    SCOPED_TRACE(c.count);
    std::string source;
    for (int i = 0; i < c.count; ++i) {
      // Distinct names of one length; a first letter past j keeps them
      // clear of the mnemonic jump.
      std::string name(1, static_cast<char>('k' + i % 16));
      for (int k = 1, n = i / 16; k < c.length; ++k, n /= 26) {
        name += static_cast<char>('a' + n % 26);
      }
      source += name + "\n";
    }
    source += "ka\n";
    test::RunResult r = Assemble(source);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(CountLines(r.out), static_cast<size_t>(c.count) + 1);
    ExpectOutputsMatchStatus(r);
    std::filesystem::remove(dir_.File("t.dmp"));
    std::filesystem::remove(dir_.File("t.fxp"));
  }
}

TEST_F(HostileTest, HundredThousandLineErrors) {
  std::string source;
  for (int i = 0; i < 100000; ++i) source += i % 2 ? "tia 16\n" : "x y\n";
  test::RunResult r = Assemble(source);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(CountLines(r.err), 100000u);
  EXPECT_NE(r.err.find("nibl: t.asm: Line 100000: Interger overflow.\n"),
            std::string::npos);
  ExpectOnlyLineErrors(r.err);
  ExpectOutputsMatchStatus(r);
}

TEST_F(HostileTest, ClosedPipeOnStandardOutput) {
  if (test::OnWindows()) {
    GTEST_SKIP() << "no /dev/fd on Windows, and its C runtime gives a "
                    "closed pipe no errno of its own";
  }
  int fds[2];
  ASSERT_TRUE(test::MakePipe(fds));
  ::close(fds[0]);
  std::string out = "/dev/fd/" + std::to_string(fds[1]);
  WriteFile(dir_.File("t.asm"), "ka\n");
  test::RunResult r = RunNibl(dir_.path(), {"-ds", "t.asm"}, out.c_str());
  ::close(fds[1]);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: standard output: Broken pipe\n");
  ExpectOutputsMatchStatus(r);
}

TEST_F(HostileTest, ListingFailsMidwayOnAFullDevice) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no /dev/full";
  // Much more listing than any buffer holds, so the write fails during the
  // pass and again at its end: one message all the same.
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "; a line of listing\n";
  WriteFile(dir_.File("t.asm"), source);
  WriteFile(dir_.File("t.dmp"), "earlier");
  test::RunResult r = RunNibl(dir_.path(), {"-ds", "t.asm"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: standard output: No space left on device\n");
  EXPECT_EQ(ReadFile(dir_.File("t.dmp")), "earlier");
  EXPECT_FALSE(FileExists(dir_.File("t.fxp")));
}

// A line of 64 KiB or more is handed to standard output in one write of its
// own, past the buffers: its failure must give the same reason.
TEST_F(HostileTest, ListingOfOneLongLineCannotBeWritten) {
  if (test::OnWindows()) {
    GTEST_SKIP() << "Windows has no /dev/full and no /dev/fd, and its C "
                    "runtime gives a closed pipe no errno of its own";
  }
  for (size_t length : {size_t{64} << 10, size_t{1} << 20}) {
    SCOPED_TRACE(length);
    std::string line = "ka" + std::string(length - 7, ' ') + "; end";
    ASSERT_EQ(line.size(), length);
    WriteFile(dir_.File("t.asm"), line + "\n");
    WriteFile(dir_.File("t.dmp"), "earlier");

    test::RunResult r = RunNibl(dir_.path(), {"-ds", "t.asm"}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "nibl: standard output: No space left on device\n");
    EXPECT_EQ(ReadFile(dir_.File("t.dmp")), "earlier");
    EXPECT_FALSE(FileExists(dir_.File("t.fxp")));

    int fds[2];
    ASSERT_TRUE(test::MakePipe(fds));
    ::close(fds[0]);
    std::string out = "/dev/fd/" + std::to_string(fds[1]);
    r = RunNibl(dir_.path(), {"-ds", "t.asm"}, out.c_str());
    ::close(fds[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "nibl: standard output: Broken pipe\n");
    EXPECT_EQ(ReadFile(dir_.File("t.dmp")), "earlier");
    EXPECT_FALSE(FileExists(dir_.File("t.fxp")));
  }
}

TEST_F(HostileTest, FileSizeLimitWithoutIgnoringTheSignal) {
  if (test::OnWindows()) {
    GTEST_SKIP() << "Windows has neither file-size limits nor SIGXFSZ";
  }
  // The limit stops the dump midway; nibl must not die of SIGXFSZ and leave
  // its temporary file.
  WriteFile(dir_.File("t.asm"), "ka\n");
  WriteFile(dir_.File("t.dmp"), "earlier dump, byte for byte");
  test::RunResult r = RunNibl(dir_.path(), {"-d", "t.asm"}, nullptr, 50);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: DumpObject: failed.\n\n");
  EXPECT_EQ(ReadFile(dir_.File("t.dmp")), "earlier dump, byte for byte");
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"t.asm", "t.dmp"}));
}

TEST_F(HostileTest, ClosedStandardInput) {
  if (test::OnWindows()) {
    GTEST_SKIP() << "closes descriptor 0 in a forked child; Windows starts "
                    "a program without a fork";
  }
  // Descriptor 0 is free, so the source and then each temporary file are
  // opened on it.
  WriteFile(dir_.File("t.asm"), "ka\n");
  test::RunHooks hooks;
  hooks.child = [] { return ::close(0) == 0; };
  test::RunResult r =
      RunNibl(dir_.path(), {"-ds", "t.asm"}, nullptr, -1, hooks);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "00:0        ka\n");
  EXPECT_EQ(ReadFile(dir_.File("t.dmp")), test::DumpOf("0"));
  ExpectOutputsMatchStatus(r);
}

TEST_F(HostileTest, FuzzSeedsAndFindings) {
  // Every input the fuzzer ever found failing is kept in fuzz/regressions
  // with the seeds: each must end in a clean status, without a report.
  for (const char* sub : {"fuzz/corpus", "fuzz/regressions"}) {
    std::filesystem::path dir = std::filesystem::path(NIBL_SOURCE_DIR) / sub;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      std::filesystem::remove(dir_.File("t.dmp"));
      std::filesystem::remove(dir_.File("t.fxp"));
      test::RunResult r = Assemble(ReadFile(entry.path().string()));
      ExpectOnlyLineErrors(r.err);
      EXPECT_EQ(r.status, r.err.empty() ? 0 : 1);
      ExpectOutputsMatchStatus(r);
    }
  }
}

}  // namespace
}  // namespace nibl
