// nibl-format through the built program: what it prints is what the
// service's Format gives over the whole document, byte for byte; -i
// rewrites only what changes, whole, and keeps the file's mode; --check
// names exactly the files that would change. Under Wine for the Windows
// build, where standard output must carry the bytes untranslated.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "service/analysis.h"
#include "service/format.h"
#include "test_util.h"

#ifndef NIBL_FORMAT_BINARY
#error "NIBL_FORMAT_BINARY must name the built nibl-format"
#endif
#ifndef NIBL_SOURCE_DIR
#error "NIBL_SOURCE_DIR must name the source tree"
#endif

namespace nibl {
namespace {

namespace fs = std::filesystem;
using test::DirectoryEntries;
using test::FileExists;
using test::PathOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr char kUsage[] =
    "usage: nibl-format [--tabs] [--tab-size=N] FILE\n"
    "       nibl-format -i [--tabs] [--tab-size=N] FILE...\n"
    "       nibl-format --check [--tabs] [--tab-size=N] FILE...\n";

// Every field out of its column, a label without its colon, a comment
// alone off the margin and one with trailing blanks, a last line without
// its line end.
constexpr char kMessy[] =
    "; messy.asm\n"
    "limit equ 5\n"
    "start:tia limit-1 ;  one less   \n"
    "   loop: cal   dspr\n"
    "      ; under the call\n"
    "\taia\t-1\n"
    "  jump loop";

// A pass-1 error (the misspelt mnemonic), whose line stays as it is, and
// a pass-2 one (the label no line defines), whose line is laid out.
constexpr char kFaulty[] =
    "  tia 5\n"
    "loop:   tai   5   ; wrong\n"
    "  jump   nowhere\n";

std::string WithCrLf(const std::string& text) {
  return test::ReplaceAll(text, "\n", "\r\n");
}

// What the language service's Format makes of the whole text.
std::vector<Edit> EditsOf(const std::string& text, const std::string& name,
                          FormatOptions options = {}) {
  Analysis a = Analyze(text, name, false);
  return Format(a, options, {0, static_cast<uint32_t>(text.size())});
}

std::string Formatted(const std::string& text, FormatOptions options = {}) {
  std::vector<Edit> edits = EditsOf(text, "t.asm", options);
  std::string out;
  size_t at = 0;
  for (const Edit& edit : edits) {
    out.append(text, at, edit.span.begin - at);
    out += edit.text;
    at = edit.span.end;
  }
  return out.append(text, at);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

class FormatTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  test::RunResult Run(const std::vector<std::string>& args,
                      test::RunOptions options = {}) {
    options.hooks.program = NIBL_FORMAT_BINARY;
    options.binary_stdout = true;
    return test::RunNibl(dir_.path(), args, options);
  }
  test::RunResult Run(const std::vector<std::string>& args,
                      const std::string& input) {
    test::RunOptions options;
    options.stdin_bytes = &input;
    return Run(args, options);
  }

  // The files, written afresh, with times well in the past, so that a
  // rewrite shows in the time.
  void WriteSources(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) {
      WriteFile(Path(name), bytes);
      fs::last_write_time(PathOf(Path(name)),
                          fs::file_time_type::clock::now() - std::chrono::hours(24));
    }
  }
  fs::file_time_type TimeOf(const std::string& name) {
    return fs::last_write_time(PathOf(Path(name)));
  }

  TempDir dir_;
};

struct Source {
  const char* what;
  std::string bytes;
};

std::vector<Source> Sources() {
  return {
      {"a messy source", kMessy},
      {"a messy source with CR LF line ends", WithCrLf(kMessy)},
      {"a source with line errors", kFaulty},
      {"a source laid out already", Formatted(kMessy)},
      {"an empty file", ""},
      {"CR LF and LF mixed, a lone CR", "x: ka\r\n  ao\n  ch ; a\rb\r\n"},
  };
}

TEST_F(FormatTest, PrintsWhatFormatGivesByteForByte) {
  // The fixtures show something: the messy ones change, every line end
  // stays.
  ASSERT_NE(Formatted(kMessy), kMessy);
  ASSERT_NE(Formatted(kFaulty), kFaulty);
  for (const Source& source : Sources()) {
    SCOPED_TRACE(source.what);
    std::string expected = Formatted(source.bytes);
    EXPECT_EQ(Count(expected, "\r\n"), Count(source.bytes, "\r\n"));
    EXPECT_EQ(Count(expected, "\n"), Count(source.bytes, "\n"));
    WriteFile(Path("t.asm"), source.bytes);
    test::RunResult r = Run({"t.asm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.raw_out, expected);
    // The same from standard input, as an editor pipes a buffer through.
    r = Run({"-"}, source.bytes);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.raw_out, expected);
    EXPECT_EQ(ReadFile(Path("t.asm")), source.bytes);
  }
  // The line with the pass-1 error is left alone, the others laid out.
  EXPECT_EQ(Formatted(kFaulty),
            "        tia     5\n"
            "loop:   tai   5   ; wrong\n"
            "        jump    nowhere\n");
}

TEST_F(FormatTest, TabOptionsReachTheLayout) {
  struct Case {
    std::vector<std::string> args;
    FormatOptions options;
  };
  const Case cases[] = {
      {{"--tabs"}, {8, false}},
      {{"--tab-size=4"}, {4, true}},
      {{"--tab-size=4", "--tabs"}, {4, false}},
      {{"--tabs", "--tab-size=1"}, {1, false}},
      {{"--tab-size=32"}, {32, true}},
  };
  WriteFile(Path("t.asm"), kMessy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.push_back("t.asm");
    std::string expected = Formatted(kMessy, c.options);
    test::RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.raw_out, expected);
  }
  EXPECT_NE(Formatted(kMessy, {8, false}), Formatted(kMessy));
  EXPECT_NE(Formatted(kMessy, {4, false}), Formatted(kMessy, {8, false}));
}

// The source tree's samples and some generated ones, odd bytes and all:
// the program and the service agree on each, and a file that holds a NUL
// is refused with nothing printed.
TEST_F(FormatTest, AgreesWithTheServiceOnTheSamples) {
  std::vector<test::Sample> samples = test::SampleSources(NIBL_SOURCE_DIR);
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    samples.push_back({"generated " + std::to_string(seed),
                       test::GeneratedSource(seed)});
  }
  int refused = 0;
  for (const test::Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    WriteFile(Path("t.asm"), sample.bytes);
    test::RunResult r = Run({"t.asm"});
    size_t nul = sample.bytes.find('\0');
    if (nul != std::string::npos) {
      ++refused;
      std::string line =
          std::to_string(Count(sample.bytes.substr(0, nul), "\n") + 1);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.raw_out, "");
      EXPECT_EQ(r.err, "nibl-format: t.asm: Not a text file: line " + line +
                           " holds a NUL byte\n");
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.raw_out, Formatted(sample.bytes));
  }
  // The generator does put NULs in now and then.
  EXPECT_GT(refused, 0);
}

TEST_F(FormatTest, CheckNamesExactlyTheFilesThatWouldChange) {
  WriteSources({{"messy.asm", kMessy},
                {"crlf.asm", WithCrLf(kMessy)},
                {"faulty.asm", kFaulty},
                {"tidy.asm", Formatted(kMessy)},
                {"empty.asm", ""}});
  const fs::file_time_type before = TimeOf("messy.asm");
  auto message = [](const std::string& name, const std::string& text) {
    std::vector<Edit> edits = EditsOf(text, name);
    Analysis a = Analyze(text, name, false);
    std::string first =
        std::to_string(a.LineNumberAt(edits.front().span.begin));
    return "nibl-format: " + name + ": Not formatted: " +
           (edits.size() == 1 ? "line " + first + " would change\n"
                              : std::to_string(edits.size()) +
                                    " lines would change, from line " + first +
                                    "\n");
  };
  test::RunResult r = Run({"--check", "messy.asm", "tidy.asm", "crlf.asm",
                           "empty.asm", "faulty.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.raw_out, "");
  EXPECT_EQ(r.err, message("messy.asm", kMessy) +
                       message("crlf.asm", WithCrLf(kMessy)) +
                       message("faulty.asm", kFaulty));
  EXPECT_EQ(message("faulty.asm", kFaulty),
            "nibl-format: faulty.asm: Not formatted: 2 lines would change, "
            "from line 1\n");

  // Laid out already, an empty file among them: nothing to say.
  r = Run({"--check", "tidy.asm", "empty.asm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Standard input, alone.
  r = Run({"--check", "-"}, std::string(kMessy));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, message("standard input", kMessy));
  r = Run({"--check", "-"}, Formatted(kMessy));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // A missing file fails the check too, and the others are still checked.
  r = Run({"--check", "missing.asm", "tidy.asm", "messy.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-format: missing.asm: No such file or directory\n" +
                       message("messy.asm", kMessy));

  // Nothing written, nothing touched.
  EXPECT_EQ(ReadFile(Path("messy.asm")), kMessy);
  EXPECT_EQ(TimeOf("messy.asm"), before);
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"crlf.asm", "empty.asm", "faulty.asm",
                                      "messy.asm", "tidy.asm"}));
}

TEST_F(FormatTest, InPlaceRewritesWhatChangesAndLeavesTheRest) {
  WriteSources({{"messy.asm", kMessy},
                {"crlf.asm", WithCrLf(kMessy)},
                {"faulty.asm", kFaulty},
                {"tidy.asm", Formatted(kMessy)},
                {"empty.asm", ""}});
  // A hard link keeps the text it had: the file was replaced by a new one,
  // never truncated and written over.
  fs::create_hard_link(PathOf(Path("messy.asm")), PathOf(Path("old.asm")));
  if (!test::OnWindows()) {
    fs::permissions(PathOf(Path("messy.asm")), fs::perms(0640));
    fs::permissions(PathOf(Path("crlf.asm")), fs::perms(0604));
  }
  const fs::file_time_type tidy = TimeOf("tidy.asm");
  const fs::file_time_type empty = TimeOf("empty.asm");
  test::RunResult r = Run({"-i", "messy.asm", "missing.asm", "tidy.asm",
                           "crlf.asm", "empty.asm", "faulty.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.raw_out, "");
  EXPECT_EQ(r.err, "nibl-format: missing.asm: No such file or directory\n");
  EXPECT_EQ(ReadFile(Path("messy.asm")), Formatted(kMessy));
  EXPECT_EQ(ReadFile(Path("crlf.asm")), Formatted(WithCrLf(kMessy)));
  EXPECT_EQ(ReadFile(Path("faulty.asm")), Formatted(kFaulty));
  EXPECT_EQ(ReadFile(Path("old.asm")), kMessy);
  // What was laid out already is not written at all.
  EXPECT_EQ(ReadFile(Path("tidy.asm")), Formatted(kMessy));
  EXPECT_EQ(TimeOf("tidy.asm"), tidy);
  EXPECT_EQ(TimeOf("empty.asm"), empty);
  if (!test::OnWindows()) {
    EXPECT_EQ(fs::status(PathOf(Path("messy.asm"))).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(PathOf(Path("crlf.asm"))).permissions(), fs::perms(0604));
  }
  // No temporary file is left.
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"crlf.asm", "empty.asm", "faulty.asm",
                                      "messy.asm", "old.asm", "tidy.asm"}));
  // Once laid out, all of them pass the check.
  r = Run({"--check", "messy.asm", "crlf.asm", "faulty.asm", "tidy.asm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(FormatTest, InPlaceGoesThroughASymbolicLink) {
  fs::create_directory(PathOf(Path("src")));
  WriteFile(Path("src/prog.asm"), kMessy);
  std::error_code error;
  fs::create_symlink("src/prog.asm", PathOf(Path("link.asm")), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  test::RunResult r = Run({"-i", "link.asm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(PathOf(Path("link.asm")))));
  EXPECT_EQ(ReadFile(Path("src/prog.asm")), Formatted(kMessy));
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"link.asm", "src"}));
  EXPECT_EQ(DirectoryEntries(Path("src")), (std::vector<std::string>{"prog.asm"}));
  // A link that leads nowhere is a file that cannot be read.
  fs::create_symlink("src/none.asm", PathOf(Path("dangling.asm")));
  r = Run({"-i", "dangling.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-format: dangling.asm: No such file or directory\n");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(PathOf(Path("dangling.asm")))));
}

// A failed write leaves the file as it was, and no temporary file: here a
// file-size limit smaller than the new text.
TEST_F(FormatTest, AFailedRewriteLeavesTheFile) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no file-size limit";
  std::string source;
  for (int i = 0; i < 200; ++i) source += "x" + std::to_string(i) + ": ka\n";
  ASSERT_GT(Formatted(source).size(), source.size());
  WriteSources({{"big.asm", source}, {"messy.asm", kMessy}});
  test::RunOptions options;
  options.file_size_limit = static_cast<long>(source.size());
  test::RunResult r = Run({"-i", "big.asm", "messy.asm"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-format: big.asm: File too large\n");
  EXPECT_EQ(ReadFile(Path("big.asm")), source);
  // The next file is still done.
  EXPECT_EQ(ReadFile(Path("messy.asm")), Formatted(kMessy));
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"big.asm", "messy.asm"}));
}

// What is no source, or no file to rewrite, is refused, and never changed.
TEST_F(FormatTest, RefusesWhatIsNoSource) {
  std::string binary = std::string("start: ka\n  ao\nx\0y\n  ch\n", 24);
  WriteSources({{"data.bin", binary}, {"messy.asm", kMessy}});
  fs::create_directory(PathOf(Path("dir.asm")));
  const fs::file_time_type before = TimeOf("data.bin");
  const std::string refused =
      "nibl-format: data.bin: Not a text file: line 3 holds a NUL byte\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"data.bin"}, refused},
      {{"--check", "data.bin"}, refused},
      {{"-i", "data.bin", "messy.asm"}, refused},
      {{"dir.asm"}, "nibl-format: dir.asm: Is a directory\n"},
      {{"-i", "dir.asm"}, "nibl-format: dir.asm: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
    test::RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.raw_out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(ReadFile(Path("data.bin")), binary);
  EXPECT_EQ(TimeOf("data.bin"), before);
  EXPECT_EQ(ReadFile(Path("messy.asm")), Formatted(kMessy));
  // A FIFO is not even opened: that would wait for a writer.
  if (test::MakeFifo(Path("fifo.asm"))) {
    test::RunOptions options;
    options.timeout_seconds = 20;
    test::RunResult r = Run({"-i", "fifo.asm"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "nibl-format: fifo.asm: Not a regular file\n");
  }
  // Standard input with a NUL: nothing printed, so a fixer keeps the buffer.
  test::RunResult r = Run({"-"}, binary);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.raw_out, "");
  EXPECT_EQ(r.err,
            "nibl-format: standard input: Not a text file: line 3 holds a NUL "
            "byte\n");
}

// A file too large for the passes is refused by its size, before any of it
// is read: a sparse file costs no disk.
TEST_F(FormatTest, RefusesAFileTooLargeToHold) {
  WriteFile(Path("huge.asm"), "");
  std::error_code error;
  fs::resize_file(PathOf(Path("huge.asm")), uint64_t{1} << 32, error);
  if (error) GTEST_SKIP() << "cannot make a sparse file: " << error.message();
  for (const char* mode : {"--check", "-i"}) {
    SCOPED_TRACE(mode);
    test::RunResult r = Run({mode, "huge.asm"});
    EXPECT_EQ(r.status, 1);
    // A 32-bit build without large-file support cannot even open it, as
    // nibl cannot there.
    if (sizeof(void*) < 8 && !test::OnWindows() &&
        r.err == "nibl-format: huge.asm: Value too large for defined data type\n") {
      continue;
    }
    EXPECT_EQ(r.err, "nibl-format: huge.asm: File too large\n");
  }
  EXPECT_EQ(fs::file_size(PathOf(Path("huge.asm"))), uint64_t{1} << 32);
}

// Memory that runs out is a refusal, never the text left as it was and
// taken for laid out. Somewhere in the limits swept, memory runs out
// inside the passes, which end early with nothing for the layout to go by.
TEST_F(FormatTest, MemoryRunningOutIsNoSuccess) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no address-space limit";
  if (test::Sanitized()) {
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  }
  // Many tokens to a line, more than the analysis reserves room for, in
  // lines that both passes read (and this one reports no error).
  std::string line = "  org 0";
  for (int i = 0; i < 99; ++i) line += "+0";
  line += "\n";
  std::string source;
  for (int i = 0; i < 10000; ++i) source += line;
  const std::string formatted = Formatted(source);
  ASSERT_TRUE(formatted != source);
  const std::string refused = "nibl-format: big.asm: Cannot allocate memory\n";
  int refusals = 0;
  int answers = 0;
  for (long megabytes = 8; megabytes <= 96; megabytes += 8) {
    SCOPED_TRACE(std::to_string(megabytes) + " MiB");
    WriteFile(Path("big.asm"), source);
    test::RunOptions options;
    options.memory_limit = megabytes << 20;
    test::RunResult r = Run({"--check", "big.asm"}, options);
    EXPECT_EQ(r.status, 1);
    if (r.err == refused) {
      ++refusals;
    } else {
      ++answers;
      EXPECT_EQ(r.err, "nibl-format: big.asm: Not formatted: 10000 lines "
                       "would change, from line 1\n");
    }
    r = Run({"-i", "big.asm"}, options);
    if (r.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(ReadFile(Path("big.asm")) == formatted);
    } else {
      EXPECT_EQ(r.err, refused);
      EXPECT_TRUE(ReadFile(Path("big.asm")) == source);
    }
    EXPECT_EQ(DirectoryEntries(dir_.path()), (std::vector<std::string>{"big.asm"}));
  }
  // The sweep runs from too little to enough.
  EXPECT_GT(refusals, 0);
  EXPECT_GT(answers, 0);
}

TEST_F(FormatTest, UsageErrorsWriteNothing) {
  WriteSources({{"t.asm", kMessy}, {"u.asm", kMessy}});
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no file given"},
      {{"-i"}, "no file given"},
      {{"--check", "--tabs"}, "no file given"},
      {{"-x", "t.asm"}, "unknown option -x"},
      {{"--in-place", "t.asm"}, "unknown option --in-place"},
      {{"-i", "--check", "t.asm"}, "-i and --check do not go together"},
      {{"t.asm", "u.asm"}, "one file to print; -i and --check take several"},
      {{"-i", "-"}, "-i rewrites files, not standard input"},
      {{"--check", "-", "t.asm"}, "standard input is read alone"},
      {{"--tab-size=0", "t.asm"},
       "--tab-size=0: the tab size is a number from 1 to 32"},
      {{"--tab-size=33", "-i", "t.asm"},
       "--tab-size=33: the tab size is a number from 1 to 32"},
      {{"--tab-size=", "t.asm"},
       "--tab-size=: the tab size is a number from 1 to 32"},
      {{"--tab-size=4x", "t.asm"},
       "--tab-size=4x: the tab size is a number from 1 to 32"},
      {{"--tab-size", "4", "t.asm"}, "unknown option --tab-size"},
  };
  for (const auto& [args, problem] : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    test::RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.raw_out, "");
    EXPECT_EQ(r.err, "nibl-format: " + problem + "\n" + kUsage);
  }
  EXPECT_EQ(ReadFile(Path("t.asm")), kMessy);

  // Asked for, help and the version go to standard output.
  test::RunResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
  EXPECT_NE(r.out.find("--tab-size=N"), std::string::npos);
  r = Run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "nibl-format 0.2\n");
  // After --, a name that begins with "-" is a file.
  WriteFile(Path("-i"), kMessy);
  r = Run({"--", "-i"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.raw_out, Formatted(kMessy));
}

TEST_F(FormatTest, AFailedPrintIsReported) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no /dev/full";
  WriteFile(Path("t.asm"), kMessy);
  test::RunOptions options;
  options.stdout_path = "/dev/full";
  test::RunResult r = Run({"t.asm"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-format: standard output: No space left on device\n");
}

}  // namespace
}  // namespace nibl
