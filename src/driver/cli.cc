#include "driver/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/platform.h"
#include "object/object.h"
#include "source/source.h"

namespace nibl {
namespace {

struct CliState {
  std::string dump_name;
  std::string simulator_name;
  // A failed run removes the simulator file only once its name is built.
  bool simulator_name_set = false;
};

CliState cli;

// Large buffers keep a long listing and a flood of line errors to a few
// writes; the statement loop flushes one stream before writing the other,
// so the two still interleave in order.
char stdout_buffer[64 * 1024];
char stderr_buffer[16 * 1024];

// The source file: a regular file is opened anew for each pass, as it
// stands; anything else (a pipe, a terminal, a device) can be read only
// once, so pass 1 reads it whole and pass 2 runs over the same bytes.
class FileFeed : public SourceFeed {
 public:
  explicit FileFeed(const char* name) : name_(name) {}
  ~FileFeed() override { Detach(); }

  Outcome Attach(int32_t pass) override {
    if (pass > 1 && !regular_) {
      InitSourceText(text_);
      return {};
    }
    int error = 0;
    file_ = OpenSource(name_, &regular_, &error);
    if (file_ == nullptr) return {Outcome::kFileError, name_, error};
    if (regular_) {
      InitSource(file_);
      return {};
    }
    Outcome read = ReadWhole();
    std::fclose(file_);
    file_ = nullptr;
    if (read.kind == Outcome::kClean) InitSourceText(text_);
    return read;
  }

  int Detach() override {
    int error = file_ != nullptr ? GetSourceError() : 0;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    return error;
  }

 private:
  Outcome ReadWhole() {
    char block[64 * 1024];
    int32_t lines = 1;
    for (;;) {
      size_t n = std::fread(block, 1, sizeof block, file_);
      try {
        if (n > text_.max_size() - text_.size()) throw std::bad_alloc();
        text_.append(block, n);
      } catch (const std::bad_alloc&) {
        std::string().swap(text_);
        return {Outcome::kNoMemory, "", 0, lines};
      }
      for (size_t i = 0; i < n; ++i) lines += block[i] == '\n';
      if (n < sizeof block) break;
    }
    if (std::ferror(file_)) {
      return {Outcome::kFileError, name_, errno != 0 ? errno : EIO};
    }
    return {};
  }

  const char* name_;
  std::FILE* file_ = nullptr;
  bool regular_ = true;
  std::string text_;
};

int WriteOutput(const std::string& name, int (*writer)(std::FILE*),
                Outcome::Kind failure, Outcome* outcome) {
  int result = WriteOutputFile(name, writer);
  if (result == -1) *outcome = {failure};
  if (result > 0) *outcome = {Outcome::kFileError, name, result};
  return result;
}

void RemoveFailedOutput() {
  if (cli.simulator_name_set) {
    RemoveStaleOutput(cli.simulator_name, GetSourceName());
  }
}

}  // namespace

Outcome RunCommandLine(int argc, char** argv) {
  cli = CliState{};
  std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  std::setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer);
  PrepareProcess();
  argv = ProgramArguments(argc, argv);

  CommandLine command_line;
  if (!ParseCommandLine(argc, argv, &command_line)) return {Outcome::kUsage};
  const char* source = command_line.source;
  SetSourceName(source);

  if ((command_line.dump || command_line.simulator) && source[0] != '\0') {
    std::string base = BaseName(source);
    if (command_line.dump) cli.dump_name = base + ".dmp";
    if (command_line.simulator) cli.simulator_name = base + ".fxp";
    for (const std::string* name : {&cli.dump_name, &cli.simulator_name}) {
      if (name->empty()) continue;
      // Where the system takes the name for something else, writing or
      // removing the output would reach what no one asked for. A device or
      // a stream is that whatever the source is; a short name may be the
      // source's own, which the next check names.
      OutputKind kind = OutputNameKind(*name);
      if (kind == OutputKind::kDevice) {
        return {Outcome::kOutputIsDevice, *name};
      }
      if (kind == OutputKind::kStream) {
        return {Outcome::kOutputIsStream, *name};
      }
      // Writing an output over the source, or removing it as a stale
      // simulator file, would lose the program itself.
      if (SameFile(*name, source)) return {Outcome::kSourceIsOutput, *name};
      if (kind == OutputKind::kShortName) {
        return {Outcome::kOutputIsShortName, *name};
      }
    }
    cli.simulator_name_set = command_line.simulator;
  }

  FileSink listing(stdout);
  FileFeed feed(source);
  Outcome outcome = RunPasses(&feed, &listing);
  if (outcome.kind != Outcome::kClean) return outcome;

  listing.Flush();
  int error = listing.TakeError();
  if (error == 0 && std::ferror(stdout)) error = EIO;
  if (error != 0) return {Outcome::kListingFailed, "", error};

  if (command_line.dump &&
      WriteOutput(cli.dump_name, DumpObject, Outcome::kDumpFailed, &outcome)) {
    return outcome;
  }
  if (command_line.simulator &&
      WriteOutput(cli.simulator_name, WriteObject, Outcome::kSimulatorFailed,
                  &outcome)) {
    return outcome;
  }
  return outcome;
}

int FinishRun(const Outcome& outcome, Sink* messages) {
  WriteFailureMessage(outcome, messages);
  if (outcome.kind == Outcome::kClean) return 0;
  RemoveFailedOutput();
  return 1;
}

void EndRun(const Outcome& outcome) {
  FileSink messages(stderr);
  std::exit(FinishRun(outcome, &messages));
}

}  // namespace nibl
