// The Windows side of the tests' helpers: temporary directories and files,
// and runs of the built nibl.exe through CreateProcessW. Under Wine, as on
// Windows, names go to the system as UTF-16.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "test_util.h"

#ifndef NIBL_BINARY
#error "NIBL_BINARY must name the built nibl"
#endif

namespace nibl::test {
namespace {

std::wstring Wide(const std::string& text) { return PathOf(text).wstring(); }

// A name that no other test process picks at the same moment: tmpfile()
// and the like collide across processes under Wine.
std::wstring UniqueName(const wchar_t* prefix) {
  // Threads of one process share the counter, so two calls there differ even when the clock reads
  // the same; the clock part separates a later process that is given the same id.
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return prefix + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter) + L"-" +
         std::to_wstring(static_cast<unsigned long long>(now.QuadPart) %
                         1000000007ull);
}

// One argument as the C runtime's parser reads it back: quoted when it holds
// blanks or quotes or is empty, with the backslashes before a quote doubled.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    // With n backslashes before a quote, 2n+1 are written: 2n read back as n, and the last makes
    // the quote literal. So \" inside an argument becomes \\\".
    if (arg[i] == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += arg[i];
  }
  return quoted + L"\"";
}

// Text mode wrote each LF as CR LF; undone exactly by turning each CR LF
// back into LF, whatever stray CRs the text holds.
std::string FromConsoleText(const std::string& raw, const char* stream) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Only the CR directly before an LF is dropped: CR CR LF comes back as CR LF, and a CR at the
    // very end stays.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    // A bare LF means the stream was not written in text mode. The test is marked as failed, but
    // the LF is kept and the conversion goes on.
    if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) {
      ADD_FAILURE() << "a bare LF on " << stream << " at byte " << i;
    }
    text += raw[i];
  }
  return text;
}

// Opens a file that a child process can inherit. It throws instead of returning an invalid handle,
// and the caller closes the result.
HANDLE Inheritable(const std::wstring& name, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE handle =
      ::CreateFileW(name.c_str(), access,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open a standard stream of the run");
  }
  return handle;
}

}  // namespace

bool OnWindows() { return true; }

TempDir::TempDir() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path dir = base / UniqueName(L"nibl-test-");
    // False means that the name is already taken, so another is tried; other errors throw from
    // create_directory itself.
    if (std::filesystem::create_directory(dir)) {
      path_ = NameOf(dir);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

bool MakePipe(int fds[2]) { return ::_pipe(fds, 4096, _O_BINARY) == 0; }

bool MakeFifo(const std::string&) { return false; }

// Ownership moves from the handle to the descriptor to the FILE, so a single fclose closes them
// all, and that deletes the file.
std::FILE* OpenBytes(const std::string& bytes) {
  std::filesystem::path name =
      std::filesystem::temp_directory_path() / UniqueName(L"nibl-bytes-");
  HANDLE handle = ::CreateFileW(
      name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("OpenBytes");
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                             _O_RDWR | _O_BINARY);
  std::FILE* file = fd < 0 ? nullptr : ::_fdopen(fd, "w+b");
  if (file == nullptr) throw std::runtime_error("OpenBytes");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // A stream needs a reposition between writing and reading; this one also lets the caller start
  // at the first byte.
  std::rewind(file);
  return file;
}

// Sends the output to files, starts the program, feeds its input, waits for it to end and only
// then reads the files back.
RunResult RunNibl(const std::string& dir, const std::vector<std::string>& args,
                  const RunOptions& options) {
  const RunHooks& hooks = options.hooks;
  if (hooks.child || options.file_size_limit >= 0 ||
      options.memory_limit >= 0) {
    throw std::logic_error("a run that only POSIX systems can set up");
  }
  TempDir capture;
  const char* stdout_path = options.stdout_path;
  bool merged = stdout_path != nullptr && std::string(stdout_path) == "2>&1";
  std::string out_path =
      stdout_path && !merged ? stdout_path : capture.File("out");
  std::string err_path = capture.File("err");

  HANDLE err = Inheritable(Wide(err_path), GENERIC_WRITE, CREATE_ALWAYS);
  // A named pipe is opened as it stands, never created.
  bool pipe = out_path.rfind("\\\\.\\pipe\\", 0) == 0;
  // Merged streams share one handle and so one file position; two separate opens would overwrite
  // each other's output.
  HANDLE out = merged ? err
                      : Inheritable(Wide(out_path), GENERIC_WRITE,
                                    pipe ? OPEN_EXISTING : CREATE_ALWAYS);
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE feed = INVALID_HANDLE_VALUE;
  bool piped = options.stdin_bytes != nullptr || options.stdin_file != nullptr;
  if (piped) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // The child must not inherit the writing end: holding it open itself, it would never see the
    // end of its input.
    if (!::CreatePipe(&in, &feed, &inherit, 0) ||
        !::SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0)) {
      throw std::runtime_error("pipe");
    }
  } else {
    in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::string program = hooks.program.empty() ? NIBL_BINARY : hooks.program;
  std::wstring command_line = Quote(Wide(program));
  for (const std::string& arg : args) command_line += L" " + Quote(Wide(arg));
  std::wstring directory = Wide(dir);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the mutable buffer. The TRUE lets the
  // child inherit the stream handles.
  BOOL started =
      ::CreateProcessW(Wide(program).c_str(), command_line.data(), nullptr,
                       nullptr, TRUE, options.no_console ? DETACHED_PROCESS : 0,
                       nullptr, directory.c_str(), &startup, &process);
  ::CloseHandle(in);
  // When merged, out is the same handle as err and must be closed only once. Closing the parent's
  // copy of in matters too: while it stayed open, writes to feed would not fail after the child's
  // exit, and the feeder could block forever.
  if (!merged) ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) {
    if (feed != INVALID_HANDLE_VALUE) ::CloseHandle(feed);
    throw std::runtime_error("CreateProcessW: error " +
                             std::to_string(::GetLastError()));
  }
  ::CloseHandle(process.hThread);

  // Fed from a thread, so that a run that stops reading early or hangs
  // still meets the timeout.
  std::thread feeder;
  if (feed != INVALID_HANDLE_VALUE) {
    // The thread borrows options by reference, which holds because it is joined before the
    // function returns.
    feeder = std::thread([feed, &options] {
      auto send = [feed](const char* data, size_t size) {
        for (size_t done = 0; done < size;) {
          DWORD n = 0;
          // At most 1 MiB goes out per call, and done advances by what was really written. A
          // failure, as when the child has closed its input, ends the feeding quietly.
          if (!::WriteFile(
                  feed, data + done,
                  static_cast<DWORD>(std::min<size_t>(size - done, 1 << 20)),
                  &n, nullptr) ||
              n == 0) {
            return false;
          }
          done += n;
        }
        return true;
      };
      // Bytes win when a file is given as well. Closing feed afterwards is what gives the child
      // its end of input.
      if (options.stdin_bytes != nullptr) {
        send(options.stdin_bytes->data(), options.stdin_bytes->size());
      } else {
        std::ifstream file(PathOf(options.stdin_file), std::ios::binary);
        char block[64 * 1024];
        // The last, short read fails but still delivers bytes, so gcount decides: a file of 102400
        // bytes goes out as 65536 and then 36864.
        while (file.read(block, sizeof block) || file.gcount() > 0) {
          if (!send(block, static_cast<size_t>(file.gcount()))) break;
        }
      }
      ::CloseHandle(feed);
    });
  }
  // The hook runs while the child may already be working, and the timeout starts counting only
  // after it returns.
  if (hooks.parent) hooks.parent(static_cast<pid_t>(process.dwProcessId));
  DWORD waited = ::WaitForSingleObject(
      process.hProcess, static_cast<DWORD>(options.timeout_seconds) * 1000);
  // Termination is asynchronous, so a second wait is needed before the exit code and the output
  // files are final. A run killed here gets status 124.
  if (waited != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 124);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  // Joined after the process has ended, because its end breaks the pipe and releases a write that
  // is still blocked.
  if (feeder.joinable()) feeder.join();
  RunResult result;
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  // Codes above the int range turn negative: an access violation, 0xC0000005, becomes -1073741819.
  result.status = static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS memory{};
  // The peak is still readable after the exit as long as the process handle is open. It comes in
  // bytes and is stored in units of 1024.
  if (::GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory)) {
    result.max_rss_kb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  ::CloseHandle(process.hProcess);
  // Output sent to a path or pipe of the caller's choice is not read back here.
  if (!stdout_path || merged) result.raw_out = ReadFile(out_path);
  result.raw_err = ReadFile(err_path);
  // Binary output is passed on untouched, since a bare LF is legitimate there; standard error is
  // converted as text in every run.
  result.out = options.binary_stdout
                   ? result.raw_out
                   : FromConsoleText(result.raw_out, "standard output");
  result.err = FromConsoleText(result.raw_err, "standard error");
  return result;
}

}  // namespace nibl::test
