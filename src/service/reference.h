// The error reference: every message nibl can print, and the words an
// editor adds of its own, each under a name that never changes. The one
// table here is the source of the manual's section on them and of the
// page errors.html (doc/reference_main.cc writes both), and the names are
// the codes that editors show and link to that page with.
//
// The prose is plain text with two marks: `code` in backquotes, and a
// paragraph whose lines each begin with "- " is a list. Paragraphs are
// parted by an empty line.
#ifndef NIBL_SERVICE_REFERENCE_H_
#define NIBL_SERVICE_REFERENCE_H_

#include <span>
#include <string>
#include <string_view>

#include "driver/driver.h"

namespace nibl {

enum class ReferenceKind {
  kLineError,  // a faulty line's message: nibl: FILE: Line N: Message.
  kRunEnding,  // a message that ends the run at once, with status 1
  kEditorHint  // the language service's own words, in an editor only
};

// Where a run-ending example can be run: some messages are Windows's own.
enum class ExamplePlatform { kAny, kPosix, kWindows };

// A faulty example and its fixed form.
//
// A line error's are sources. Assembled as kExampleName, the faulty one
// gives the entry's message on its line `line` (0: its last line) and no
// other message; the fixed one assembles without a message.
//
// A run-ending message's are command lines ("nibl -d prog.dmp"; a word
// ">PATH" sends the listing there), each run in a folder that holds one
// file of kRunSource, named `faulty_file` or `fixed_file` (none where
// null). The faulty one prints RunEndingMessage(entry) and nothing else,
// with status 1; the fixed one runs cleanly.
//
// An editor hint's are sources that both assemble without a message; the
// editor gives the faulty one the hint `hint`, and the fixed one none.
struct ReferenceExample {
  const char* cause;  // the cause it shows, a few words; null for "the usual"
  const char* faulty;
  const char* fixed;
  int line = 0;
  const char* faulty_file = nullptr;
  const char* fixed_file = nullptr;
  ExamplePlatform platform = ExamplePlatform::kAny;
  const char* hint = nullptr;
};

struct ReferenceEntry {
  // Lower-case letters and hyphens; the anchor in the page and the
  // diagnostic's code in editors.
  const char* name;
  // As nibl prints it: a line error's fixed part ("Syntax error"), a
  // run-ending message whole with its variable parts in capitals
  // ("nibl: NAME: REASON"), an editor's words likewise.
  const char* message;
  ReferenceKind kind;
  int code;           // a line error's code (source/errors.h), else -1
  const char* means;  // what it means, the usual causes and their fixes
  std::span<const ReferenceExample> examples;  // none where none can be made
  // A run-ending message as the examples meet it: the outcome whose
  // message the driver writes, with its name and errno.
  Outcome::Kind outcome = Outcome::kClean;
  const char* outcome_name = nullptr;
  int outcome_error = 0;
};

// The name a line-error example's source is assembled under.
inline constexpr const char* kExampleName = "example.asm";
// The program in the file of a run-ending example.
inline constexpr const char* kRunSource =
    "start:  tia     3\n"
    "        cal     dspr\n"
    "        jump    start\n";

// Every entry: the line errors in the order of their codes (0, a fault
// inside nibl, last), then the messages that end a run, then the editor's
// own.
std::span<const ReferenceEntry> ReferenceEntries();
// The entry of that name, or null.
const ReferenceEntry* FindReference(std::string_view name);
// The name of a line error's message: "syntax-error" for ERR_SYNTAX, ...,
// "unknown-error" for a code outside 1..8 (0 among them).
const char* LineErrorName(int code);

// What nibl writes to standard error as a run-ending example ends, the
// driver's own text for the entry's outcome; empty for other kinds.
std::string RunEndingMessage(const ReferenceEntry& entry);

}  // namespace nibl

#endif  // NIBL_SERVICE_REFERENCE_H_
