// The POSIX side of the tests' helpers: temporary directories and files,
// and runs of the built nibl in a forked child.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "test_util.h"

#ifndef NIBL_BINARY
#error "NIBL_BINARY must name the built nibl"
#endif

namespace nibl::test {

// Runs the built program in a forked child and hands back its exit status, output and peak memory,
// with small helpers for temporary directories, pipes and files. The child's output goes to files
// in a temporary directory, not to pipes, so the parent can write all of the input first and read
// the results after the wait without either side blocking on a full output pipe.
bool OnWindows() { return false; }

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/nibl-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

bool MakePipe(int fds[2]) { return ::pipe(fds) == 0; }

bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

std::FILE* OpenBytes(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Without the rewind, a reader would start at the end of the bytes just written. The caller must
  // close the file, which also deletes it.
  std::rewind(file);
  return file;
}

RunResult RunNibl(const std::string& dir, const std::vector<std::string>& args,
                  const RunOptions& options) {
  const RunHooks& hooks = options.hooks;
  TempDir capture;
  const char* stdout_path = options.stdout_path;
  // Here "2>&1" is a marker, not a path: both streams land in the err file, so result.err holds
  // them in write order and result.out stays empty.
  bool merged = stdout_path != nullptr && std::string(stdout_path) == "2>&1";
  std::string out_path =
      stdout_path && !merged ? stdout_path : capture.File("out");
  std::string err_path = capture.File("err");
  int input[2] = {-1, -1};
  bool piped = options.stdin_bytes != nullptr || options.stdin_file != nullptr;
  if (piped && ::pipe(input) != 0) {
    throw std::runtime_error("pipe");
  }
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // The chdir comes before the opens, so a relative stdout_path resolves inside dir. Exit status
    // 125 means that setup failed, 126 that execv did.
    if (::chdir(dir.c_str()) != 0) ::_exit(125);
    int in = input[0] >= 0 ? input[0] : ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(125);
    // While the child held this write end, its own stdin would never reach end of file.
    if (input[1] >= 0) ::close(input[1]);
    ::dup2(in, 0);
    ::dup2(merged ? err : out, 1);
    ::dup2(err, 2);
    // A negative value means no limit; zero is a real limit.
    if (options.file_size_limit >= 0) {
      // nibl itself must keep SIGXFSZ from ending it midway.
      std::signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max =
          static_cast<rlim_t>(options.file_size_limit);
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.memory_limit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max =
          static_cast<rlim_t>(options.memory_limit);
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // A sanitizer report must not pass for nibl's own status 1.
    ::setenv("ASAN_OPTIONS", "exitcode=99", 0);
    ::setenv("UBSAN_OPTIONS", "exitcode=98:print_stacktrace=1", 0);
    std::vector<char*> argv;
    std::string program = hooks.program.empty() ? NIBL_BINARY : hooks.program;
    argv.push_back(program.data());
    // execv takes non-const pointers, so argv points into these copies, which must outlive the
    // call.
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A run that hangs ends the test instead of the whole suite.
    ::alarm(static_cast<unsigned>(options.timeout_seconds));
    if (hooks.child && !hooks.child()) ::_exit(125);
    ::execv(program.c_str(), argv.data());
    ::_exit(126);
  }
  if (input[0] >= 0) {
    ::close(input[0]);
    // nibl may stop reading early; a closed pipe must not end the tests.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    auto send = [&](const char* data, size_t size) {
      // write may accept only part of the data, so the loop resumes at the first unsent byte.
      for (size_t done = 0; done < size;) {
        ssize_t n = ::write(input[1], data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
      }
      return true;
    };
    if (options.stdin_bytes != nullptr) {
      send(options.stdin_bytes->data(), options.stdin_bytes->size());
    } else {
      std::ifstream in(options.stdin_file, std::ios::binary);
      char block[64 * 1024];
      // The last, short read fails but still delivers bytes, hence the gcount test: 100000 bytes
      // arrive as 65536, then 34464.
      while (in.read(block, sizeof block) || in.gcount() > 0) {
        if (!send(block, static_cast<size_t>(in.gcount()))) break;
      }
    }
    ::close(input[1]);
    std::signal(SIGPIPE, old);
  }
  // The child has not been reaped yet, so pid still refers to it even if it has exited.
  if (hooks.parent) hooks.parent(pid);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  RunResult result;
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Death by signal follows the shell's convention: signal 9 gives 137.
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.max_rss_kb = usage.ru_maxrss;
  if (!stdout_path || merged) result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  result.raw_out = result.out;
  result.raw_err = result.err;
  return result;
}

}  // namespace nibl::test
