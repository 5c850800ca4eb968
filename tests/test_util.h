// Helpers for the tests: temporary directories, whole files, in-process
// assembly of a source text and runs of the built nibl binary. What differs
// by system lives in test_process_posix.cc and test_process_windows.cc.
#ifndef NIBL_TESTS_TEST_UTIL_H_
#define NIBL_TESTS_TEST_UTIL_H_

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nibl {
struct Analysis;
}

namespace nibl::test {

// True in the Windows build, where a test of a behaviour that only POSIX
// systems have is skipped, with its reason.
bool OnWindows();

// True in a build under the sanitizers, whose runtime reserves terabytes of
// address space, keeps memory of its own and brings its own allocator.
bool Sanitized();

// Names in the tests are UTF-8 on every system; these turn them into paths
// and back, whatever the system's own narrow encoding.
std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);

// A fresh directory (under /tmp, or Windows's temporary directory), removed
// with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> DirectoryEntries(const std::string& dir);
// The text with every `from` in it replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from,
                       const std::string& to);

// A pipe, and a FIFO at `path`: true when made. Windows has the first only
// in its C runtime and no FIFOs at all; the tests that need them are skipped
// there.
bool MakePipe(int fds[2]);
bool MakeFifo(const std::string& path);

// An unnamed temporary file holding the bytes, positioned at its start.
std::FILE* OpenBytes(const std::string& bytes);

// Clears every module's state, as at the start of a run.
void ResetAll();

// Both passes in-process, as the driver runs them: pass 2 runs only after a
// clean pass 1.
struct Assembly {
  int pass1_errors = 0;
  int pass2_errors = -1;  // -1 when pass 2 did not run
  std::string messages;   // what the passes wrote to standard error
  std::string listing;
  std::string dump;  // the image after the last pass that ran
  int location = 0;  // the location counter after it
};
Assembly AssembleText(const std::string& source);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  int signal = 0;   // the signal that ended the run, if one did
  std::string out;
  std::string err;
  // The bytes as written. On Windows, where the console's lines end in
  // CR LF, `out` and `err` are these with each CR LF turned into LF, as the
  // tests expect them; a bare LF there fails the test.
  std::string raw_out;
  std::string raw_err;
  long max_rss_kb = 0;  // the child's peak resident memory
};

// Where a test steps into a run. `child` runs in the child just before nibl
// starts, its standard streams in place; false ends the child with status
// 125 (POSIX only: Windows starts a program without a fork). `parent` runs
// while nibl does, given its process id. `program`, when set, runs instead
// of the built nibl.
struct RunHooks {
  std::function<bool()> child;
  std::function<void(pid_t)> parent;
  std::string program;
};

struct RunOptions {
  // When given, replaces the captured standard output (a file, or on
  // Windows a named pipe that exists already); "2>&1" sends
  // standard output into the captured standard error, as a shell would,
  // so that the two interleave in `err`.
  const char* stdout_path = nullptr;
  long file_size_limit = -1;  // bytes, or none (POSIX only)
  long memory_limit = -1;     // bytes of address space, or none (POSIX only)
  // Standard input: empty, or these bytes through a pipe, or the bytes of
  // this file through a pipe (so that the tests need not hold them).
  const std::string* stdin_bytes = nullptr;
  const char* stdin_file = nullptr;
  // Then the child is killed: by SIGALRM on POSIX, with status 124 on
  // Windows.
  int timeout_seconds = 120;
  // Windows only: nibl.exe starts without a console, so that a run that
  // opens CON finds none instead of waiting for keys.
  bool no_console = false;
  // Standard output carries bytes as they are, as nibl-format prints a
  // source: `out` is `raw_out` on Windows too.
  bool binary_stdout = false;
  RunHooks hooks;
};

// Runs the built nibl in dir with the arguments.
RunResult RunNibl(const std::string& dir, const std::vector<std::string>& args,
                  const RunOptions& options);
// As above, with standard input empty.
RunResult RunNibl(const std::string& dir, const std::vector<std::string>& args,
                  const char* stdout_path = nullptr, long file_size_limit = -1,
                  const RunHooks& hooks = {});
// The built nibl's path.
const char* NiblBinary();

// A source of labels only: it stores nothing, so both files show the fill.
inline constexpr char kLabels[] = "start:\n; nothing here\n\nfinish\n";
inline constexpr char kLabelsListing[] =
    "            start:\n"
    "            ; nothing here\n"
    "            \n"
    "            finish\n";

// The dump file of an image holding these nibbles from address 0 and the
// fill value after them.
std::string DumpOf(const std::string& hex_digits);

// The sources that tests assemble by the hundred: every example, golden
// source and fuzz seed and finding under the source tree, by their paths
// from it, and sources made up from a seed, mostly well formed so that
// pass 2 runs, with odd bytes, long lines and CR LF line ends now and then.
struct Sample {
  std::string name;
  std::string bytes;
};
std::vector<Sample> SampleSources(const std::string& source_dir);
std::string GeneratedSource(uint32_t seed);

// The listing as the language service's lines give it: the address and
// nibbles of each listed line, then its text, continuation lines of four
// nibbles after it. It must be the command line's listing, byte for byte.
std::string ListingOf(const Analysis& analysis);

}  // namespace nibl::test

#endif  // NIBL_TESTS_TEST_UTIL_H_
