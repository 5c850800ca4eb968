// The platform layer on POSIX systems.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace nibl {
namespace {

// The temporary output file, set only while it exists. The signal handler
// reads it, so it points into storage that lives as long as the file.
std::string temporary_name;
std::atomic<const char*> pending_temporary{nullptr};

void RemoveTemporary() {
  pending_temporary = nullptr;
  if (!temporary_name.empty()) {
    ::unlink(temporary_name.c_str());
    temporary_name.clear();
  }
}

// An interrupt while an output file is written must not leave the
// temporary file behind; the run then ends as the signal would end it.
extern "C" void OnFatalSignal(int signal) {
  if (const char* name = pending_temporary.load()) ::unlink(name);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A plain create would give 0666 less the umask, and overwriting an existing
// file keeps its permissions; the temporary file gets the same.
mode_t OutputMode(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    return st.st_mode & 07777;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A temporary file beside `name`, open to write, with the mode given:
// 0, or the errno of what failed.
int CreateTemporary(const std::string& name, mode_t mode, std::FILE** file) {
  std::string temporary = name.substr(0, FileNameStart(name)) + ".nibl-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return errno;
  temporary_name = temporary;
  pending_temporary = temporary_name.c_str();
  ::fchmod(fd, mode);
  *file = ::fdopen(fd, "wb");
  if (*file == nullptr) {
    int error = errno;
    ::close(fd);
    RemoveTemporary();
    return error;
  }
  return 0;
}

// The complete temporary file renamed over `name`: 0, or the errno of a
// rename that failed, the temporary file then removed.
int RenameTemporary(const std::string& name) {
  if (std::rename(temporary_name.c_str(), name.c_str()) != 0) {
    int error = errno;
    RemoveTemporary();
    return error;
  }
  pending_temporary = nullptr;
  temporary_name.clear();
  return 0;
}

}  // namespace

size_t FileNameStart(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

char** ProgramArguments(int, char** argv) { return argv; }

const char* SystemMessage(int error) { return std::strerror(error); }

void PrepareProcess() {
  // A closed pipe on standard output is a failed write to report, not a
  // signal that ends the run without a word.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit: the write fails, the temporary file goes.
  std::signal(SIGXFSZ, SIG_IGN);
  for (int interrupt : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal that the caller ignores stays ignored.
    if (std::signal(interrupt, OnFatalSignal) == SIG_IGN) {
      std::signal(interrupt, SIG_IGN);
    }
  }
}

std::FILE* OpenSource(const char* name, bool* regular, int* error) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    *error = errno;
    return nullptr;
  }
  struct stat st;
  *regular = ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
  return file;
}

OutputKind OutputNameKind(const std::string&) { return OutputKind::kFile; }

bool SameFile(const std::string& a, const char* b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b, &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return a == b;
}

int WriteOutputFile(const std::string& name, int (*writer)(std::FILE*)) {
  std::FILE* file = nullptr;
  if (int error = CreateTemporary(name, OutputMode(name), &file)) return error;
  int written = writer(file);
  if (std::fclose(file) != 0) written = 0;
  if (!written) {
    RemoveTemporary();
    return -1;
  }
  return RenameTemporary(name);
}

int RewriteFile(const std::string& name, std::string_view bytes) {
  // The file that the name leads to, through every link: its own directory
  // takes the temporary file, so that the rename stays on its file system.
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return errno;
  std::string target = resolved;
  std::free(resolved);
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (::access(target.c_str(), W_OK) != 0) return errno;
  std::FILE* file = nullptr;
  if (int error = CreateTemporary(target, st.st_mode & 07777, &file)) {
    return error;
  }
  // Its owner and group too, where the user may give them: root may, and
  // anyone the group of a file of theirs. A change of owner clears the
  // set-id bits, which the mode then puts back.
  int fd = ::fileno(file);
  if (::fchown(fd, st.st_uid, st.st_gid) == 0 ||
      ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
  }
  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) ==
                     bytes.size() &&
                 std::fflush(file) == 0 && ::fsync(fd) == 0;
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    RemoveTemporary();
    return error != 0 ? error : EIO;
  }
  return RenameTemporary(target);
}

int64_t OpenFileSize(std::FILE* file) {
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

void RemoveStaleOutput(const std::string& name, const char* source) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return;
  // A link to the source is left too: removing it would lose no data, but
  // nibl never touches what it reads.
  if (SameFile(name, source)) return;
  std::remove(name.c_str());
}

void AdviseLargePages(void* start, size_t size) {
#ifdef MADV_HUGEPAGE
  ::madvise(start, size, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

void PrepareProtocolStreams() { std::signal(SIGPIPE, SIG_IGN); }

long ReadStandardInput(char* buffer, size_t size) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

std::string ProgramPath() {
  // Linux names the program's file here, through any link it was started by.
  std::string path(256, '\0');
  for (;;) {
    ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size());
    if (got < 0) return {};
    if (static_cast<size_t>(got) < path.size()) {
      path.resize(static_cast<size_t>(got));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace nibl
