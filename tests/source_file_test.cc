// nibl never loses or misreads its source: an output name that is the source
// ends the run before anything is written, a source that can be read only
// once is assembled from the bytes pass 1 read, and memory running out is a
// message, not a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace nibl {
namespace {

using test::DirectoryEntries;
using test::FileExists;
using test::ReadFile;
using test::ReplaceAll;
using test::RunNibl;
using test::TempDir;
using test::WriteFile;

TEST(OutputIsSourceTest, EndsTheRunBeforeAnythingIsWritten) {
  enum Link { kNone, kSymbolic, kHard };
  struct Case {
    const char* what;
    const char* source;  // written with the program below
    const char* link;    // made to the source, or none
    Link kind;
    std::vector<std::string> args;
    const char* named;  // the output name in the message
  };
  const Case cases[] = {
      {"a dump over its source",
       "prog.dmp",
       nullptr,
       kNone,
       {"-d", "prog.dmp"},
       "prog.dmp"},
      {"a faulty source named like its simulator file",
       "bad.fxp",
       nullptr,
       kNone,
       {"-s", "bad.fxp"},
       "bad.fxp"},
      {"through a symbolic link",
       "prog",
       "prog.dmp",
       kSymbolic,
       {"-d", "prog"},
       "prog.dmp"},
      {"through a hard link, the dump being fine",
       "prog",
       "prog.fxp",
       kHard,
       {"-ds", "prog"},
       "prog.fxp"},
      {"the same file under another spelling",
       "x.dmp",
       nullptr,
       kNone,
       {"-ds", "./x.dmp"},
       "./x.dmp"},
      {"a source that does not exist, by name",
       nullptr,
       nullptr,
       kNone,
       {"-d", "gone.dmp"},
       "gone.dmp"},
  };
  // The second line is faulty, so a run that went on would fail and remove
  // its simulator file.
  const std::string program = "ka\nx y\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.source != nullptr) WriteFile(dir.File(c.source), program);
    if (c.kind == kSymbolic) {
      // Windows lets only an administrator or a developer make one.
      if (test::OnWindows()) continue;
      std::filesystem::create_symlink(c.source, dir.File(c.link));
    } else if (c.kind == kHard) {
      std::filesystem::create_hard_link(dir.File(c.source), dir.File(c.link));
    }
    std::vector<std::string> before = DirectoryEntries(dir.path());
    test::RunResult r = RunNibl(dir.path(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("nibl: ") + c.named +
                         ": Output file is the source file\n");
    EXPECT_EQ(DirectoryEntries(dir.path()), before);
    if (c.source != nullptr) {
      EXPECT_EQ(ReadFile(dir.File(c.source)), program);
    }
  }
}

// A line error is put together in a 256-byte array when it fits there, and
// piece by piece when not. With the name "nibl: " and ": Line 1: Syntax
// error.\n" around it, a name of 226 bytes fills the array exactly; the
// line-10 message is longer and leaves the array sooner. Each component of
// the names stays far below any system's limit.
TEST(LongSourceNameTest, LineErrorsHoldTheWholeName) {
  for (size_t length : {226, 227, 228, 230, 270}) {
    SCOPED_TRACE(length);
    TempDir dir;
    std::string name;
    while (length - name.size() > 60) name += std::string(59, 'd') + "/";
    std::filesystem::create_directories(test::PathOf(dir.File(name)));
    name += std::string(length - name.size() - 4, 'n') + ".asm";
    ASSERT_EQ(name.size(), length);
    // x stays defined after the faulty first line, so line 10 redefines it.
    WriteFile(dir.File(name), "x y\n" + std::string(8, '\n') + "x\n");
    test::RunResult r = RunNibl(dir.path(), {"-ds", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string head = "nibl: " + name + ": Line ";
    EXPECT_EQ(r.err, head + "1: Syntax error.\n" + head +
                         "10: Label name redefined.\n");
  }
}

TEST(OutputIsSourceTest, AnotherFileOfTheSameBytesIsNoSource) {
  TempDir dir;
  WriteFile(dir.File("prog"), "ka\n");
  WriteFile(dir.File("prog.dmp"), "ka\n");
  test::RunResult r = RunNibl(dir.path(), {"-d", "prog"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("prog.dmp")), test::DumpOf("0"));
}

// Sources whose listing, messages, status and files a pipe must reproduce.
const struct {
  const char* what;
  std::string bytes;
} kSources[] = {
    {"a clean program", "loop: tia 5\n cal dspr\n jump loop\n dn 1,2,3,4,5\n"},
    {"an error in pass 1", "ka\n tia 16\nao\n"},
    {"an error in pass 2 after some listing", "ka\n jump nowhere\nao\n"},
    {"CR LF line ends and no last line feed", "ka\r\n\r\nao"},
    {"a 0x1A byte ends the input", "ka\n\x1a garbage\n"},
    {"an empty source", ""},
    {"lines longer than any block",
     "ka ;" + std::string(200000, 'x') + "\nao\n"},
};

// The run of the same bytes from a regular file, for comparison.
test::RunResult RunFromFile(const std::string& bytes, TempDir* dir) {
  WriteFile(dir->File("t.asm"), bytes);
  return RunNibl(dir->path(), {"-ds", "t.asm"});
}

void ExpectSameRun(const test::RunResult& piped, const TempDir& piped_dir,
                   const test::RunResult& file, const TempDir& file_dir) {
  EXPECT_EQ(piped.status, file.status);
  EXPECT_EQ(piped.out, file.out);
  EXPECT_EQ(piped.err, file.err);
  for (const char* output : {"t.dmp", "t.fxp"}) {
    EXPECT_EQ(FileExists(piped_dir.File(output)),
              FileExists(file_dir.File(output)))
        << output;
    if (FileExists(file_dir.File(output))) {
      EXPECT_EQ(ReadFile(piped_dir.File(output)),
                ReadFile(file_dir.File(output)))
          << output;
    }
  }
}

TEST(ReadOnceTest, PipedSourceAssemblesAsTheSameFile) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no /dev/stdin";
  for (const auto& source : kSources) {
    SCOPED_TRACE(source.what);
    TempDir file_dir;
    test::RunResult file = RunFromFile(source.bytes, &file_dir);

    // t.asm stands for the pipe on standard input, so the outputs get
    // their usual names.
    TempDir piped_dir;
    std::filesystem::create_symlink("/dev/stdin", piped_dir.File("t.asm"));
    test::RunOptions options;
    options.stdin_bytes = &source.bytes;
    test::RunResult piped =
        RunNibl(piped_dir.path(), {"-ds", "t.asm"}, options);
    ExpectSameRun(piped, piped_dir, file, file_dir);

    // /dev/stdin itself, without output files.
    TempDir plain_dir;
    test::RunResult plain = RunNibl(plain_dir.path(), {"/dev/stdin"}, options);
    test::RunResult plain_file = RunNibl(file_dir.path(), {"t.asm"});
    EXPECT_EQ(plain.status, plain_file.status);
    EXPECT_EQ(plain.out, plain_file.out);
    EXPECT_EQ(plain.err, ReplaceAll(plain_file.err, "t.asm", "/dev/stdin"));
  }
}

TEST(ReadOnceTest, NamedPipeSourceFinishes) {
  if (test::OnWindows()) {
    GTEST_SKIP() << "Windows has no FIFOs in the file system; its named "
                    "pipes are tested on their own";
  }
  for (const auto& source : kSources) {
    SCOPED_TRACE(source.what);
    TempDir file_dir;
    test::RunResult file = RunFromFile(source.bytes, &file_dir);

    TempDir fifo_dir;
    std::string fifo = fifo_dir.File("t.asm");
    ASSERT_TRUE(test::MakeFifo(fifo));
    // The writer opens the FIFO once, as a generator would; a second open
    // by nibl would wait for a writer that never comes.
    std::thread writer([&] {
      int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (size_t done = 0; done < source.bytes.size();) {
        ssize_t n =
            ::write(fd, source.bytes.data() + done, source.bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
    });
    test::RunOptions options;
    options.timeout_seconds = 10;
    test::RunResult piped = RunNibl(fifo_dir.path(), {"-ds", "t.asm"}, options);
    writer.join();
    ExpectSameRun(piped, fifo_dir, file, file_dir);
  }
}

TEST(ReadOnceTest, OutputNamesOfAPipeFollowTheUsualRule) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no /dev/stdin";
  // /dev/stdin asks for /dev/stdin.dmp; where that cannot be created, the
  // message is the usual one. A directory under the name makes sure of it.
  TempDir dir;
  std::filesystem::create_symlink("/dev/stdin", dir.File("in"));
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("in.dmp")));
  const std::string bytes = "ka\n";
  test::RunOptions options;
  options.stdin_bytes = &bytes;
  test::RunResult r = RunNibl(dir.path(), {"-d", "in"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "00:0        ka\n");
  EXPECT_EQ(r.err, "nibl: in.dmp: Is a directory\n");
}

// Address-space limits mean nothing under AddressSanitizer, which reserves
// terabytes up front, and its resident memory is not nibl's own.
using test::Sanitized;

constexpr long kMegabyte = 1 << 20;

// A source with one long line, written without holding it: the tests'
// own memory must not count in the child's peak, which includes what it
// shared with the tests before it started nibl.
void WriteLongLine(const std::string& path, const std::string& head,
                   long length, const std::string& tail) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(head.data(), 1, head.size(), file);
  std::string block(kMegabyte, 'x');
  for (long done = 0; done < length; done += kMegabyte) {
    size_t n = static_cast<size_t>(std::min(kMegabyte, length - done));
    std::fwrite(block.data(), 1, n, file);
  }
  std::fwrite(tail.data(), 1, tail.size(), file);
  ASSERT_EQ(std::fclose(file), 0);
}

TEST(MemoryTest, ALineThatCannotBeHeldIsALineError) {
  if (Sanitized()) GTEST_SKIP() << "address-space limits and ASan";
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no address-space limit";
  TempDir dir;
  // Far more than the limit allows to hold at once.
  std::string path = dir.File("long.asm");
  WriteLongLine(path, "ka\n;", 160 * kMegabyte, "\nao\nx y\n");
  std::filesystem::create_symlink(path, dir.File("t.asm"));
  WriteFile(dir.File("t.fxp"), "stale");
  test::RunOptions options;
  options.memory_limit = 64 * kMegabyte;
  options.stdout_path = "/dev/null";
  test::RunResult r = RunNibl(dir.path(), {"-ds", "t.asm"}, options);
  EXPECT_EQ(r.status, 1);
  // Pass 1 goes on after the line it could not hold.
  EXPECT_EQ(r.err,
            "nibl: t.asm: Line 2: Not enough memory.\n"
            "nibl: t.asm: Line 4: Syntax error.\n");
  EXPECT_FALSE(FileExists(dir.File("t.fxp")));
  EXPECT_FALSE(FileExists(dir.File("t.dmp")));

  // A pipe is held whole: the pass cannot go on.
  std::filesystem::remove(dir.File("t.asm"));
  std::filesystem::create_symlink("/dev/stdin", dir.File("t.asm"));
  WriteFile(dir.File("t.fxp"), "stale");
  options.stdin_file = path.c_str();
  r = RunNibl(dir.path(), {"-ds", "t.asm"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl: t.asm: Line 2: Not enough memory.\n");
  EXPECT_FALSE(FileExists(dir.File("t.fxp")));
}

TEST(MemoryTest, ALongLineCostsAtMostTwiceItsLength) {
  if (Sanitized()) GTEST_SKIP() << "ASan's own memory is not nibl's";
  if (test::OnWindows()) {
    GTEST_SKIP() << "Wine reports no peak memory for a program that ended, "
                    "and Windows has no /dev/stdin";
  }
  TempDir dir;
  const long length = 48 * kMegabyte;
  WriteLongLine(dir.File("t.asm"), "ka ;", length, "\nao\n");
  test::RunOptions options;
  options.stdout_path = "/dev/null";
  test::RunResult r = RunNibl(dir.path(), {"-ds", "t.asm"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LE(r.max_rss_kb * 1024, 2 * length) << r.max_rss_kb << " KB";

  // And from a pipe, where the whole source is held.
  std::string path = dir.File("t.asm");
  options.stdin_file = path.c_str();
  r = RunNibl(dir.path(), {"/dev/stdin"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LE(r.max_rss_kb * 1024, 2 * length) << r.max_rss_kb << " KB";
}

}  // namespace
}  // namespace nibl
