#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "assembler/assembler.h"
#include "object/object.h"
#include "source/source.h"

namespace nibl {
namespace {

constexpr const char* kProgramName = "nibl";

constexpr const char* kUsage[] = {
    "Tetrabit Assembler - ver. 0.2",
    ("Assembles a Tetrabit program into a listing, a dump file and a "
     "simulator file."),
    "",
    "Usage: nibl [options] source-file",
    "Options:",
    "        -d: output dump format file (.dmp)",
    "        -s: generate simulator file (.fxp)",
};

struct DriverState {
  int32_t pass = 0;
  const char* source_name = "";
  std::string dump_name;
  std::string simulator_name;
  // ExitFailure removes the simulator file only once its name is built.
  bool simulator_name_set = false;
  // A temporary output file that a failure must not leave behind.
  std::string temporary_name;
};

DriverState driver;

// Large buffers keep a long listing and a flood of line errors to a few
// writes; the statement loop flushes one stream before writing the other,
// so the two still interleave in order.
char stdout_buffer[64 * 1024];
char stderr_buffer[16 * 1024];

// The temporary file's name as the signal handler sees it: set only while
// the file exists, and pointing into driver.temporary_name.
std::atomic<const char*> pending_temporary{nullptr};

void RemoveTemporary() {
  pending_temporary = nullptr;
  if (!driver.temporary_name.empty()) {
    ::unlink(driver.temporary_name.c_str());
    driver.temporary_name.clear();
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

void WriteOutput(const std::string& name, int (*writer)(std::FILE*),
                 const char* failure) {
  int result = WriteOutputFile(name, writer);
  if (result == -1) FatalMessage(failure);
  if (result != 0) FatalFileError(name.c_str(), result);
}

void CheckListing() {
  int error = TakeListingError();
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (error == 0 && std::ferror(stdout)) error = EIO;
  if (error == 0) return;
  std::fprintf(stderr, "%s: standard output: %s\n", kProgramName,
               std::strerror(error));
  ExitFailure();
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine* command_line) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      command_line->source = arg;
      return true;
    }
    for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
      if (*letter == 'd') {
        command_line->dump = true;
      } else if (*letter == 's') {
        command_line->simulator = true;
      } else {
        return false;
      }
    }
  }
  return false;
}

std::string BaseName(std::string_view source) {
  size_t slash = source.rfind('/');
  size_t component = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = source.rfind('.');
  if (dot != std::string_view::npos && dot > component) {
    return std::string(source.substr(0, dot));
  }
  return std::string(source);
}

int32_t GetPass() { return driver.pass; }

void SetPass(int32_t pass) { driver.pass = pass; }

const char* GetSourceName() { return driver.source_name; }

void SetSourceName(const char* name) { driver.source_name = name; }

const char* GetProgramName() { return kProgramName; }

int RunPass(int32_t pass, std::FILE* source, std::FILE* listing) {
  SetPass(pass);
  InitSource(source);
  if (!InitObject()) FatalMessage("InitObject: failed.");
  return AssembleSource(listing);
}

PassesResult RunPasses(std::FILE* (*open_source)(void* context), void* context,
                       std::FILE* listing) {
  for (int32_t pass = 1; pass <= 2; ++pass) {
    std::FILE* source = open_source(context);
    if (source == nullptr) return {PassesResult::kOpenFailed, errno};
    int errors = RunPass(pass, source, pass == 2 ? listing : nullptr);
    int read_error = GetSourceError();
    std::fclose(source);
    // A failed read is not a short source: its line errors, if any, may
    // only be the damage.
    if (read_error != 0) return {PassesResult::kReadFailed, read_error};
    if (errors != 0) return {PassesResult::kLineErrors, 0};
  }
  return {PassesResult::kClean, 0};
}

int WriteOutputFile(const std::string& name, int (*writer)(std::FILE*)) {
  size_t slash = name.rfind('/');
  std::string temporary =
      (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) +
      ".nibl-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return errno;
  driver.temporary_name = temporary;
  pending_temporary = driver.temporary_name.c_str();
  ::fchmod(fd, OutputMode(name));
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    int error = errno;
    ::close(fd);
    RemoveTemporary();
    return error;
  }
  int written = writer(file);
  if (std::fclose(file) != 0) written = 0;
  if (!written) {
    RemoveTemporary();
    return -1;
  }
  if (std::rename(temporary.c_str(), name.c_str()) != 0) {
    int error = errno;
    RemoveTemporary();
    return error;
  }
  pending_temporary = nullptr;
  driver.temporary_name.clear();
  return 0;
}

void ExitFailure() {
  RemoveTemporary();
  if (driver.simulator_name_set) {
    // Only a file goes: never a directory that stands under the name.
    struct stat st;
    const char* name = driver.simulator_name.c_str();
    if (::lstat(name, &st) == 0 &&
        (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
      std::remove(name);
    }
  }
  std::exit(1);
}

void Usage() {
  for (const char* line : kUsage) std::fprintf(stderr, "%s\n", line);
  ExitFailure();
}

void FatalMessage(const char* text) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, text);
  ExitFailure();
}

void FatalFileError(const char* name, int error) {
  if (name[0] == '\0') {
    std::fprintf(stderr, "%s: %s\n", kProgramName, std::strerror(error));
  } else {
    std::fprintf(stderr, "%s: %s: %s\n", kProgramName, name,
                 std::strerror(error));
  }
  ExitFailure();
}

void Main(int argc, char** argv) {
  std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  std::setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer);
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

  CommandLine command_line;
  if (!ParseCommandLine(argc, argv, &command_line)) Usage();
  driver.source_name = command_line.source;

  if ((command_line.dump || command_line.simulator) &&
      driver.source_name[0] != '\0') {
    std::string base = BaseName(driver.source_name);
    if (command_line.dump) driver.dump_name = base + ".dmp";
    if (command_line.simulator) {
      driver.simulator_name = base + ".fxp";
      driver.simulator_name_set = true;
    }
  }

  auto open_source = [](void*) { return std::fopen(driver.source_name, "r"); };
  PassesResult passes = RunPasses(open_source, nullptr, stdout);
  switch (passes.outcome) {
    case PassesResult::kClean:
      break;
    case PassesResult::kOpenFailed:
    case PassesResult::kReadFailed:
      FatalFileError(driver.source_name, passes.error);
    case PassesResult::kLineErrors:
      ExitFailure();
  }
  CheckListing();

  if (command_line.dump) {
    WriteOutput(driver.dump_name, DumpObject, "DumpObject: failed.\n");
  }
  if (command_line.simulator) {
    WriteOutput(driver.simulator_name, WriteObject, "WriteObject: failed.\n");
  }
  std::exit(0);
}

void ResetDriver() { driver = DriverState{}; }

}  // namespace nibl
