// Takes any bytes as a source file and runs the command line's own path
// over them: the bytes are written to a file in a directory of the
// target's own, and RunCommandLine reads it in blocks, lists to a real
// file descriptor and writes the output files beside it, as `nibl -ds
// FILE` would. Whatever the path, the listing, the messages, the status
// and the files must be those AssembleInMemory gives for the same bytes;
// the source is never changed, and no file is left but those asked for.
//
// The first byte chooses the options and how the run is to end:
//   bits 0-1  none, -d, -s or -ds
//   bits 2-4  0, 1: a plain run
//             2: the source is missing, or (bit 5) a directory; with bit
//                6, an unknown option comes first
//             3: the source is a pipe, read once (no output files)
//             4: an output name is the source itself
//             5: directories stand where the output files would go
//             6: the listing goes to a full device
//             7: the output files meet a file-size limit
//   bit 5     an earlier simulator file is there (variants but 2 and 5)
//   bit 6     an earlier dump file is there (variants but 2 and 5)
//   bit 7     an argument after the source, which is ignored
// A line longer than a read block needs an input past 64 KiB: run.sh
// gives this target a larger -max_len than the others.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/cli.h"
#include "driver/driver.h"
#include "object/sink.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Place {
  std::string dir;  // holds the source and the output files, and nothing else
  int listing = -1;  // an unnamed file that standard output is pointed at
  int full = -1;     // /dev/full
  int null = -1;     // /dev/null
};

Place place;

void RemoveDir() {
  std::error_code ignored;
  fs::remove_all(place.dir, ignored);
}

void Write(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr);
  Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  Check(std::fclose(file) == 0);
}

// The file's bytes, or "(none)" when there is no file of that name.
std::string Read(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return "(none)";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  Check(file != nullptr);
  std::string bytes;
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
  Check(!std::ferror(file));
  std::fclose(file);
  return bytes;
}

std::string ReadListing() {
  std::string bytes;
  char block[4096];
  off_t at = 0;
  ssize_t n;
  while ((n = ::pread(place.listing, block, sizeof block, at)) > 0) {
    bytes.append(block, static_cast<size_t>(n));
    at += n;
  }
  Check(n == 0);
  return bytes;
}

// Points standard output at `fd`, with the listing file emptied first.
void StandardOutputTo(int fd) {
  std::fflush(stdout);
  std::clearerr(stdout);
  Check(::ftruncate(place.listing, 0) == 0);
  Check(::lseek(place.listing, 0, SEEK_SET) == 0);
  Check(::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/nibl-fuzz-XXXXXX";
  Check(::mkdtemp(pattern.data()) != nullptr);
  place.dir = pattern;
  std::atexit(RemoveDir);
  std::FILE* listing = std::tmpfile();
  Check(listing != nullptr);
  place.listing = ::fileno(listing);
  place.full = ::open("/dev/full", O_WRONLY);
  place.null = ::open("/dev/null", O_WRONLY);
  Check(place.full >= 0 && place.null >= 0);
  // As PrepareProcess does in the run: a write past the file-size limit
  // fails instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool dump = (flags & 1) != 0;
  bool simulator = (flags & 2) != 0;
  const int variant = (flags >> 2) & 7;
  const bool unreadable = variant == 2;
  const bool piped = variant == 3;
  const bool source_is_output = variant == 4;
  const bool directories = variant == 5;
  const bool full_listing = variant == 6;
  const bool size_limit = variant == 7;

  const std::string base = place.dir + "/src";
  const std::string dump_name = base + ".dmp";
  const std::string simulator_name = base + ".fxp";
  std::string source = base + ".asm";
  if (source_is_output) {
    if (dump || !simulator) {
      dump = true;
      source = dump_name;
    } else {
      source = simulator_name;
    }
  }
  int pipe_fds[2] = {-1, -1};
  if (piped) {
    // The whole input waits in the pipe before the run, which then reads
    // it to its end as it would a pipe from another program.
    dump = simulator = false;
    Check(::pipe(pipe_fds) == 0);
    int room = ::fcntl(pipe_fds[1], F_SETPIPE_SZ, static_cast<int>(text.size()));
    if (room < 0 || static_cast<size_t>(room) < text.size()) {
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      return 0;  // larger than a pipe may be here
    }
    size_t written = 0;
    while (written < text.size()) {
      ssize_t n = ::write(pipe_fds[1], text.data() + written, text.size() - written);
      Check(n > 0);
      written += static_cast<size_t>(n);
    }
    ::close(pipe_fds[1]);
    source = "/dev/fd/" + std::to_string(pipe_fds[0]);
  }

  const bool earlier = !unreadable && !directories && !piped;
  const bool stale_simulator = earlier && (flags & 32) != 0;
  const bool old_dump = earlier && (flags & 64) != 0;
  if (unreadable) {
    if (flags & 32) fs::create_directory(source);
  } else if (!piped) {
    Write(source, text);
  }
  if (directories) {
    fs::create_directory(dump_name);
    fs::create_directory(simulator_name);
  }
  if (stale_simulator && source != simulator_name) Write(simulator_name, "stale\n");
  if (old_dump && source != dump_name) Write(dump_name, "old\n");

  // What the run must give: the same bytes, assembled in memory under the
  // same name.
  nibl::Assembly expected = nibl::AssembleInMemory(text, source);

  std::vector<std::string> args = {"nibl"};
  if (unreadable && (flags & 64)) args.push_back("-q");
  if (dump || simulator) args.push_back(std::string("-") + (dump ? "d" : "") + (simulator ? "s" : ""));
  args.push_back(source);
  if (flags & 128) args.push_back("-x");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  StandardOutputTo(full_listing ? place.full : size_limit ? place.null : place.listing);
  rlimit unlimited{};
  if (size_limit) {
    // The dump file is 222 bytes, the simulator file 2269: neither fits.
    // Every check below comes after the limit is lifted, so an input that
    // fails one is written whole to the findings; one that the sanitizers
    // stop inside the run stops the same way with another first byte.
    Check(::getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
    rlimit small = unlimited;
    small.rlim_cur = 221;
    Check(::setrlimit(RLIMIT_FSIZE, &small) == 0);
  }
  nibl::ResetAll();
  nibl::StringSink messages;
  nibl::SetMessageSink(&messages);
  nibl::Outcome outcome;
  try {
    outcome = nibl::RunCommandLine(static_cast<int>(args.size()), argv.data());
  } catch (const std::bad_alloc&) {
    outcome.kind = nibl::Outcome::kNoMemory;
  }
  nibl::SetMessageSink(nullptr);
  const int status = nibl::FinishRun(outcome, &messages);
  std::fflush(stdout);
  if (size_limit) Check(::setrlimit(RLIMIT_FSIZE, &unlimited) == 0);
  std::string listing = full_listing || size_limit ? "" : ReadListing();
  StandardOutputTo(place.listing);
  if (piped) ::close(pipe_fds[0]);

  // How the run must have ended.
  using Kind = nibl::Outcome::Kind;
  const bool clean = expected.status == 0;
  Kind kind = clean ? Kind::kClean : Kind::kLineErrors;
  std::string name;
  if (unreadable) {
    kind = (flags & 64) ? Kind::kUsage : Kind::kFileError;
    if (kind == Kind::kFileError) name = source;
  } else if (source_is_output) {
    kind = Kind::kSourceIsOutput;
    name = source;
  } else if (directories && clean && (dump || simulator)) {
    kind = Kind::kFileError;
    name = dump ? dump_name : simulator_name;
  } else if (full_listing && clean && !expected.listing.empty()) {
    kind = Kind::kListingFailed;
  } else if (size_limit && clean && (dump || simulator)) {
    kind = dump ? Kind::kDumpFailed : Kind::kSimulatorFailed;
  }
  Check(outcome.kind == kind);
  Check(outcome.name == name);
  Check(status == (kind == Kind::kClean ? 0 : 1));
  if (!unreadable && !source_is_output) {
    if (!full_listing && !size_limit) Check(listing == expected.listing);
    std::string said = expected.messages;
    nibl::StringSink final_message;
    nibl::WriteFailureMessage(outcome, &final_message);
    Check(messages.text() == said + final_message.text());
  } else {
    Check(listing.empty());
    Check(messages.text().rfind("nibl: " + name, 0) == 0 || kind == Kind::kUsage);
  }

  // The files: the source as it was, each output written whole on a clean
  // run or else left as it was, but a failed run's simulator file gone.
  if (!unreadable && !piped) Check(Read(source) == text);
  const bool names_built = kind != Kind::kUsage && kind != Kind::kSourceIsOutput;
  if (!directories && source != dump_name) {
    std::string want = old_dump ? "old\n" : "(none)";
    if (dump && kind == Kind::kClean) want = expected.dump;
    Check(Read(dump_name) == want);
  }
  if (!directories && source != simulator_name) {
    std::string want = stale_simulator ? "stale\n" : "(none)";
    if (simulator && kind == Kind::kClean) want = expected.simulator;
    if (simulator && kind != Kind::kClean && names_built) want = "(none)";
    Check(Read(simulator_name) == want);
  }
  if (directories) {
    Check(fs::is_directory(dump_name) && fs::is_directory(simulator_name));
  }

  // Nothing else was left, no temporary file least of all.
  std::error_code error;
  for (const std::string& path : {source, dump_name, simulator_name}) {
    if (!piped || path != source) fs::remove(path, error);
  }
  Check(fs::is_empty(place.dir, error) && !error);
  return 0;
}
