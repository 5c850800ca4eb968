/*
 * Parses the options, runs the two passes over a source feed and words the message a run ends
 * with. RunPasses is the core that the command line and AssembleInMemory share: for each pass it
 * sets the pass number, attaches the feed, initializes the image, assembles and detaches, stopping
 * at the first outcome that is not clean. Failures travel back as Outcome values, which
 * WriteFailureMessage later turns into text. The pass number and source name live in one
 * process-wide object, so two runs must not overlap.
 */
#include "driver/driver.h"

#include <charconv>
#include <new>
#include <stdexcept>

#include "assembler/labels.h"
#include "platform/platform.h"
#include "object/object.h"
#include "source/observer.h"
#include "source/source.h"

namespace nibl {
namespace {

constexpr const char* kProgramName = "nibl";

// One entry per printed line. The parentheses mark two adjacent literals as a single entry, not
// two with a comma left out.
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
  // 0 until a pass begins; it keeps the number of the last pass after a run.
  int32_t pass = 0;
  // Borrowed: it points at a caller's string or at source_name_copy, and is never null by default,
  // so its first character can be tested directly.
  const char* source_name = "";
  std::string source_name_copy;  // the name of a source held in memory
};

DriverState driver;

void Usage(Sink* messages) {
  for (const char* line : kUsage) {
    messages->Write(line);
    messages->Write("\n");
  }
}

void FatalMessage(const char* text, Sink* messages) {
  messages->Write(kProgramName);
  messages->Write(": ");
  messages->Write(text);
  messages->Write("\n");
}

// The name, when there is one, then the reason.
void FatalFileError(const std::string& name, const char* reason,
                    Sink* messages) {
  messages->Write(kProgramName);
  messages->Write(": ");
  if (!name.empty()) {
    messages->Write(name);
    messages->Write(": ");
  }
  messages->Write(reason);
  messages->Write("\n");
}

}  // namespace

// Options count only before the source name: the first argument without a leading "-" ends the
// scan, and what follows it is ignored. Letters combine, so "-ds" sets both flags, while a lone
// "-" sets none and is skipped. Flags seen before a bad letter stay set when this returns false.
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
  size_t component = FileNameStart(source);
  size_t dot = source.rfind('.');
  // With the last component starting at 4, "a.b/prog" has its last dot at 1 and is kept whole;
  // ".asm" has its dot at 0, not past the start, and is kept too. "prog.asm" gives "prog".
  if (dot != std::string_view::npos && dot > component) {
    return std::string(source.substr(0, dot));
  }
  return std::string(source);
}

int32_t GetPass() { return driver.pass; }

void SetPass(int32_t pass) { driver.pass = pass; }

const char* GetSourceName() { return driver.source_name; }

// Keeps the pointer, not the text: the string must outlive every later use of the name, the final
// message included.
void SetSourceName(const char* name) { driver.source_name = name; }

const char* GetProgramName() { return kProgramName; }

void WriteFailureMessage(const Outcome& outcome, Sink* messages) {
  switch (outcome.kind) {
    case Outcome::kClean:
    case Outcome::kLineErrors:
      return;
    case Outcome::kUsage:
      Usage(messages);
      return;
    case Outcome::kSourceIsOutput:
      FatalFileError(outcome.name, "Output file is the source file", messages);
      return;
    case Outcome::kOutputIsDevice:
      FatalFileError(outcome.name, "Output file is a device", messages);
      return;
    case Outcome::kOutputIsStream:
      FatalFileError(outcome.name, "Output file is a stream of another file",
                     messages);
      return;
    case Outcome::kOutputIsShortName:
      FatalFileError(outcome.name, "Output file is another file's short name",
                     messages);
      return;
    case Outcome::kFileError:
      FatalFileError(outcome.name, SystemMessage(outcome.error), messages);
      return;
    case Outcome::kNoImage:
      FatalMessage("InitObject: failed.", messages);
      return;
    case Outcome::kNoMemory: {
      messages->Write(kProgramName);
      messages->Write(": ");
      // The name comes from the driver state because NoMemoryInPass leaves the outcome's own name
      // empty.
      if (driver.source_name[0] != '\0') {
        messages->Write(driver.source_name);
        messages->Write(": ");
      }
      if (outcome.line > 0) {
        // Without allocating, as memory ran out; and without snprintf,
        // which would bring all of formatted output into the page's module.
        char number[16];
        // An int32_t takes at most 11 characters, so the conversion cannot fail. to_chars adds no
        // terminating NUL, hence the explicit length below.
        char* end = std::to_chars(number, number + sizeof number, outcome.line).ptr;
        messages->Write("Line ");
        messages->Write(std::string_view(number, static_cast<size_t>(end - number)));
        messages->Write(": ");
      }
      messages->Write("Not enough memory.\n");
      return;
    }
    case Outcome::kListingFailed:
      FatalFileError("standard output", SystemMessage(outcome.error), messages);
      return;
    case Outcome::kDumpFailed:
      FatalMessage("DumpObject: failed.\n", messages);
      return;
    case Outcome::kSimulatorFailed:
      FatalMessage("WriteObject: failed.\n", messages);
      return;
  }
}

Outcome TextFeed::Attach(int32_t) {
  InitSourceText(text_);
  return {};
}

int RunPass(int32_t pass, Sink* listing) {
  SetPass(pass);
  return AssembleSource(listing);
}

namespace {

// Detaches so that the feed lets go of its source; a read error it returns is dropped in favour of
// the memory failure.
Outcome NoMemoryInPass(SourceFeed* feed) {
  feed->Detach();
  return {Outcome::kNoMemory, "", 0, GetLineNumber()};
}

}  // namespace

Outcome RunPasses(SourceFeed* feed, Sink* listing) {
  for (int32_t pass = 1; pass <= 2; ++pass) {
    // Set ahead of RunPass, so that Attach and InitObject already see the current number.
    SetPass(pass);
    int errors = 0;
    try {
      Outcome attached = feed->Attach(pass);
      // No Detach here: a feed whose Attach fails must have released its source itself.
      if (attached.kind != Outcome::kClean) return attached;
      if (!InitObject()) {
        feed->Detach();
        return {Outcome::kNoImage};
      }
      errors = RunPass(pass, pass == 2 ? listing : nullptr);
    } catch (const std::bad_alloc&) {
      return NoMemoryInPass(feed);
    } catch (const std::length_error&) {
      // A list of records grown past what its size type can count.
      return NoMemoryInPass(feed);
    }
    // A failed read is not a short source: its line errors, if any, may
    // only be the damage.
    if (int read_error = feed->Detach()) {
      return {Outcome::kFileError, GetSourceName(), read_error};
    }
    // Errors in pass 1 end the run before pass 2, so such a run has no listing.
    if (errors != 0) return {Outcome::kLineErrors};
  }
  return {};
}

Assembly AssembleInMemory(std::string_view text, const std::string& name) {
  return AssembleInMemory(text, name, nullptr, true);
}

Assembly AssembleInMemory(std::string_view text, const std::string& name,
                          PassObserver* observer, bool keep_listing) {
  // Must come before the name is stored, since it clears the driver state as well.
  ResetAll();
  Assembly result;
  driver.source_name_copy = name;
  // Taken after the assignment, which may move the characters. The copy keeps GetSourceName valid
  // after this call returns, until the next reset.
  driver.source_name = driver.source_name_copy.c_str();
  StringSink listing;
  StringSink messages;
  SetMessageSink(&messages);
  // A listing not kept is not made: pass 2 then lists nothing, and only an
  // observer sees its lines.
  if (keep_listing) SetRecords(&result.errors, &result.listed);
  SetObserver(observer);
  TextFeed feed(text);
  Outcome outcome;
  try {
    outcome = RunPasses(&feed, keep_listing ? &listing : nullptr);
    if (outcome.kind == Outcome::kClean) {
      result.dump = DumpText();
      result.simulator = SimulatorText();
    }
  } catch (const std::bad_alloc&) {
    outcome = {Outcome::kNoMemory};
    result.dump.clear();
    result.simulator.clear();
  }
  // The sinks and records are locals of this call, so the modules must let go of them before it
  // returns.
  SetObserver(nullptr);
  SetMessageSink(nullptr);
  SetRecords(nullptr, nullptr);
  WriteFailureMessage(outcome, &messages);
  result.status = outcome.kind == Outcome::kClean ? 0 : 1;
  // Swapping hands over the text without an allocation that could fail outside the try block.
  result.listing.swap(listing.text());
  result.messages.swap(messages.text());
  return result;
}

void ResetAll() {
  driver = DriverState{};
  ResetSource();
  ResetObject();
  ResetLabels();
  ResetAssembler();
}

}  // namespace nibl
