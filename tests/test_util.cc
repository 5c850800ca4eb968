#include "test_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "assembler/labels.h"
#include "driver/driver.h"
#include "object/object.h"
#include "source/source.h"

#ifndef NIBL_BINARY
#error "NIBL_BINARY must name the built nibl"
#endif

namespace nibl::test {

TempDir::TempDir() {
  char pattern[] = "/tmp/nibl-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::FILE* OpenBytes(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

void ResetAll() {
  nibl::ResetAll();
  SetSourceName("test.asm");
}

Assembly AssembleText(const std::string& source) {
  nibl::Assembly run = AssembleInMemory(source, "test.asm");
  Assembly result;
  int pass2_errors = 0;
  for (const LineError& error : run.errors) {
    ++(error.pass == 1 ? result.pass1_errors : pass2_errors);
  }
  if (result.pass1_errors == 0) result.pass2_errors = pass2_errors;
  result.messages = run.messages;
  result.listing = run.listing;
  result.dump = DumpText();
  result.location = GetLocation();
  return result;
}

const char* NiblBinary() { return NIBL_BINARY; }

RunResult RunNibl(const std::string& dir, const std::vector<std::string>& args,
                  const RunOptions& options) {
  const RunHooks& hooks = options.hooks;
  TempDir capture;
  const char* stdout_path = options.stdout_path;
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
    if (::chdir(dir.c_str()) != 0) ::_exit(125);
    int in = input[0] >= 0 ? input[0] : ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(125);
    if (input[1] >= 0) ::close(input[1]);
    ::dup2(in, 0);
    ::dup2(merged ? err : out, 1);
    ::dup2(err, 2);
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
      while (in.read(block, sizeof block) || in.gcount() > 0) {
        if (!send(block, static_cast<size_t>(in.gcount()))) break;
      }
    }
    ::close(input[1]);
    std::signal(SIGPIPE, old);
  }
  if (hooks.parent) hooks.parent(pid);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  RunResult result;
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.max_rss_kb = usage.ru_maxrss;
  if (!stdout_path || merged) result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

RunResult RunNibl(const std::string& dir, const std::vector<std::string>& args,
                  const char* stdout_path, long file_size_limit,
                  const RunHooks& hooks) {
  RunOptions options;
  options.stdout_path = stdout_path;
  options.file_size_limit = file_size_limit;
  options.hooks = hooks;
  return RunNibl(dir, args, options);
}

std::string DumpOf(const std::string& hex_digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 96; ++i) {
    if (i % 16 == 0) {
      out += kHex[i >> 4];
      out += kHex[i & 15];
      out += ':';
    }
    out += ' ';
    out += i < static_cast<int>(hex_digits.size()) ? hex_digits[i] : 'f';
    if (i % 16 == 15) out += "\r\n";
  }
  return out;
}

}  // namespace nibl::test
