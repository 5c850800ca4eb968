/*
 * Keeps a constant table that explains nibl's line errors, the messages that end a run and the
 * editor's own hints, many of them with a faulty example and its correction. An entry's name is
 * its key: LineErrorName turns an error code into a name, and FindReference turns a name into its
 * entry. RunEndingMessage takes an entry and has the message written by WriteFailureMessage from
 * the sample outcome stored in it. Nothing here changes after compilation, so the functions can be
 * called in any order.
 */
#include "service/reference.h"

#include <cerrno>

#include "object/sink.h"
#include "source/errors.h"

namespace nibl {
namespace {

using K = ReferenceKind;

// The examples, laid out as the formatter lays out a source. Each teaches
// one cause; the test assembles every one.

constexpr ReferenceExample kSyntax[] = {
    {"A misspelt mnemonic", "        tai     5\n", "        tia     5\n"},
    {"An operand after a mnemonic that takes none", "        ka      5\n",
     "        ka\n"},
    {"`equ` without a label", "        equ     3\n", "three:  equ     3\n"},
};

// A word after `cal` is looked up among the subroutine names and not among the labels, so `print`
// gives Operand error and not Label not defined.
constexpr ReferenceExample kOperand[] = {
    {"A missing operand", "        tia\n", "        tia     5\n"},
    {"A subroutine name that `cal` does not know", "        cal     print\n",
     "        cal     dspr\n"},
};

// `tia` stores two nibbles. From 5Fh its code takes the last address and its operand would need
// 60h; from 5Eh the two fill 5Eh and 5Fh exactly. `org 60h` is refused although `jump` may go to
// 60h, because `org` accepts only 0 to 95.
constexpr ReferenceExample kTooMany[] = {
    {"A program that runs past 5Fh",
     "        org     5Fh\n"
     "        tia     5\n",
     "        org     5Eh\n"
     "        tia     5\n"},
    {"An `org` past the last address", "        org     60h\n",
     "        org     50h\n"},
};

// An entry's only example can go without a title, which is null here and in kDivide, so code that
// shows examples must expect a null title. In the corrected source `loop` stays at 00h and `show`
// is 02h, after the two nibbles of `tia`.
constexpr ReferenceExample kRedefined[] = {
    {nullptr,
     "loop:   tia     1\n"
     "loop:   cal     dspr\n",
     "loop:   tia     1\n"
     "show:   cal     dspr\n"},
};

// The two examples fail in different passes. `jump` may name a label from further down, so `lop`
// is only known to be missing in the second pass. `tia` needs its value in the first pass, when
// `five` has not been read yet; moving the `equ` line up is the whole correction.
constexpr ReferenceExample kUndefined[] = {
    {"A misspelt label",
     "loop:   cal     dspr\n"
     "        jump    lop\n",
     "loop:   cal     dspr\n"
     "        jump    loop\n"},
    {"A constant defined below the line that needs it",
     "        tia     five\n"
     "five:   equ     5\n",
     "five:   equ     5\n"
     "        tia     five\n",
     1},
};

// 15 is the largest value that fits one nibble, so 16 is the smallest that fails. 20 is 14h, and
// the corrected `dn` stores it as two items: `hinibble 20` is 1 and `lonibble 20` is 4.
constexpr ReferenceExample kOverflow[] = {
    {"An immediate operand above 15", "        tia     16\n",
     "        tia     15\n"},
    {"A value of two nibbles in `dn`", "        dn      20\n",
     "        dn      hinibble 20, lonibble 20\n"},
};

// The corrected operand, 6 / 2, is 3, which also fits the single nibble of an immediate, so no
// second error takes the place of the first.
constexpr ReferenceExample kDivide[] = {
    {nullptr, "        tia     6 / 0\n", "        tia     6 / 2\n"},
};

// From here to kStream the faulty and corrected texts are command lines and not source lines. `-D`
// fails because option letters are matched with their case.
constexpr ReferenceExample kUsage[] = {
    {"An option letter in capitals", "nibl -D prog.asm", "nibl -d prog.asm", 0,
     "prog.asm", "prog.asm"},
};

// The faulty name, `porg.asm`, is also the sample name in this table's entry in kEntries. Change
// both together, or the message shown will speak of another file than the example does.
constexpr ReferenceExample kFileError[] = {
    {"A misspelt source name", "nibl porg.asm", "nibl prog.asm", 0,
     "prog.asm", "prog.asm"},
};

// On Linux, a write to /dev/full fails with ENOSPC, the same error that the entry in kEntries
// holds as its sample. The path has no counterpart on Windows, so the example is marked for POSIX
// systems.
constexpr ReferenceExample kListingFailed[] = {
    {"A listing sent to a full device", "nibl prog.asm >/dev/full",
     "nibl prog.asm", 0, "prog.asm", "prog.asm", ExamplePlatform::kPosix},
};

// With `-d` the output takes the extension `.dmp`, so a source called `prog.dmp` would be its own
// output. `prog.asm` gives `prog.dmp`, which is another file.
constexpr ReferenceExample kSourceIsOutput[] = {
    {"A source named like a dump file", "nibl -d prog.dmp", "nibl -d prog.asm",
     0, "prog.dmp", "prog.asm"},
};

// The dump of `con.asm` would be `con.dmp`, which Windows takes for the console whatever its
// extension. `count.asm` begins with other letters than a device name and gives an ordinary file.
// Elsewhere `con.dmp` is a plain file name, hence the platform mark.
constexpr ReferenceExample kDevice[] = {
    {"A source named after a device", "nibl -d con.asm", "nibl -d count.asm", 0,
     nullptr, "count.asm", ExamplePlatform::kWindows},
};

// The colon is carried over from the source's name into the output's, `lesson:1.dmp`, the name
// that the entry in kEntries holds as its sample. A hyphen in its place makes an ordinary file
// name.
constexpr ReferenceExample kStream[] = {
    {"A colon in the source's name", "nibl -d lesson:1.asm",
     "nibl -d lesson-1.asm", 0, nullptr, "lesson-1.asm",
     ExamplePlatform::kWindows},
};

// The correction also removes the label `start`. Once the jump goes to `loop`, nothing would name
// `start`, and the corrected source would draw the same hint for it. The last field gives the hint
// as it reads for this source, since the entry's title has only the placeholder NAME.
constexpr ReferenceExample kUnusedLabel[] = {
    {"A jump to the wrong label",
     "start:  tia     3\n"
     "loop:   cal     dspr\n"
     "        jump    start\n",
     "        tia     3\n"
     "loop:   cal     dspr\n"
     "        jump    loop\n",
     0, nullptr, nullptr, ExamplePlatform::kAny, "No line names `loop`."},
};

// `kaa` is `ka` with one letter added, it stands alone on its line without a colon, and no line
// names it: the hint needs all of these. The corrected line is indented, as mnemonics are laid
// out. The last field is the hint with both placeholders of the title filled in.
constexpr ReferenceExample kMnemonicLabel[] = {
    {"A mnemonic with a letter too many",
     "        tia     5\n"
     "kaa\n",
     "        tia     5\n"
     "        ka\n",
     0, nullptr, nullptr, ExamplePlatform::kAny,
     "`kaa` is taken as a label: did you mean the mnemonic `ka`?"},
};

// The functions below search this table from the top and stop at the first match, so a name must
// be used once, and so must the code of a line error. Entries of the other kinds have no such code
// and hold -1. Entries for messages that end a run also hold a sample outcome, with a file name
// and a system error where the message needs them; RunEndingMessage reads these, so a new entry of
// that kind must have them too. An entry with `{}` in place of its examples has none, and callers
// must allow for that.
constexpr ReferenceEntry kEntries[] = {
    // Line errors, in the order of their codes, 0 last.
    {"syntax-error", "Syntax error", K::kLineError, ERR_SYNTAX,
     "The line does not read as a statement. nibl expects a label, then a "
     "mnemonic or directive with its operand, then a comment, each of them "
     "optional but in that order, and it found something else. The usual "
     "causes:\n"
     "\n"
     "- a misspelt mnemonic: a word at the start of a line that is not a "
     "mnemonic is taken for a label, and then the operand stands where the "
     "mnemonic should be;\n"
     "- something after a complete statement, such as an operand after a "
     "mnemonic that takes none (`ka`, `ao`, ... `m-`), or a second operand;\n"
     "- `equ` without a label to give its value to;\n"
     "- a line that begins with a number, or with a single letter `a` to "
     "`f`, which are numbers too; a second label; a stray character, such as "
     "a control byte, outside a comment.\n"
     "\n"
     "Read the line from its start: the first word that does not fit is "
     "where it went wrong, and an editor marks that word.",
     kSyntax},
    {"operand-error", "Operand error", K::kLineError, ERR_OPERAND,
     "The operand, the part after the mnemonic or directive, is missing or "
     "cannot be read. The usual causes:\n"
     "\n"
     "- nothing after a mnemonic that needs an operand;\n"
     "- a `cal` operand that is not one of the sixteen subroutine names, or "
     "is `inpt`, which nibl refuses;\n"
     "- a malformed number, such as `12ab`, or one above 65535;\n"
     "- two minus signs in a row, a minus before a parenthesis, a "
     "parenthesis that is not closed, or parentheses and nibble functions "
     "nested more than 512 deep;\n"
     "- in a `dn` item, any fault but a value out of range: a label that no "
     "line defines, a division by zero, an empty item between two commas.\n"
     "\n"
     "The manual's section EXPRESSIONS has the rules of operands.",
     kOperand},
    {"too-many-instructions", "Too many instructions", K::kLineError,
     ERR_TOO_MANY,
     "The program does not fit into the Tetrabit's 96 nibbles, the "
     "addresses 00h to 5Fh, or an address is outside them. The usual "
     "causes:\n"
     "\n"
     "- the program runs past 5Fh: a statement would store a nibble past "
     "the last address, or a `ds` reserves past it;\n"
     "- a `jump` to an address outside 0 to 96 (96, 60h, just past the last "
     "address, is allowed);\n"
     "- an `org`, `equ` or `ds` value outside 0 to 95 (5Fh).\n"
     "\n"
     "The nibbles that fitted are stored all the same. Make the program "
     "shorter, or start it lower with `org`.",
     kTooMany},
    {"label-redefined", "Label name redefined", K::kLineError, ERR_REDEFINED,
     "A label that an earlier line defined is defined again. A label names "
     "one address, so it may be defined once: the first definition keeps "
     "its value, and the line that defines it again is left out. This often "
     "happens when a part of a program is copied with its labels.\n"
     "\n"
     "Give the second label a name of its own, and change the lines that "
     "mean it. Labels are matched with their case, so `Loop` does not "
     "redefine `loop`.",
     kRedefined},
    {"not-enough-memory", "Not enough memory", K::kLineError, ERR_NO_MEMORY,
     "nibl could not get the memory it needed, for a new label or for a "
     "line far too long to hold. No ordinary source gives it; it can happen "
     "when nibl runs under a tight memory limit. The label is not added, or "
     "the line is passed over, and the pass goes on.\n"
     "\n"
     "Where memory runs out and the pass cannot go on, as for a source read "
     "from a pipe that does not fit in memory, the run ends at once with "
     "`nibl: NAME: Line N: Not enough memory.` Free some memory, or raise "
     "the limit, and run nibl again.",
     {}},
    {"label-not-defined", "Label not defined", K::kLineError, ERR_UNDEFINED,
     "An operand names a label that no line defines, or one that is defined "
     "only further down, where only a label from above will do. The usual "
     "causes:\n"
     "\n"
     "- a misspelt label, or one written in another case: `Loop` is not "
     "`loop`;\n"
     "- an immediate operand (of `tia`, `aia`, `tiy`, `aiy`, `cia`, `ciy`), "
     "`org`, `equ` or `ds` that uses a label defined on a later line.\n"
     "\n"
     "nibl reads the source twice. The first pass learns the labels, and "
     "the lines named above need their values then, when only the labels "
     "above them are known; only `jump` and `dn` may use a label from "
     "further down. So put `equ` constants at the top of the source. A "
     "`jump` to a label that no line defines is found in the second pass, "
     "after the listing of the lines before it. In a `dn` item, a label "
     "that no line defines gives Operand error instead.",
     kUndefined},
    {"integer-overflow", "Interger overflow", K::kLineError, ERR_OVERFLOW,
     "A value does not fit into one nibble. An immediate operand (of `tia`, "
     "`aia`, `tiy`, `aiy`, `cia`, `ciy`) and each item of `dn` must be from "
     "-15 to 15; a value below zero is stored as its two's complement, so "
     "`tia -1` stores `8 f`. A larger value takes more than one nibble: "
     "`hinibble` and `lonibble` give its two halves.\n"
     "\n"
     "The message is spelt \"Interger\" on purpose, and stays so: scripts "
     "and editors match the messages as they are.",
     kOverflow},
    {"divide-by-zero", "Divide by zero", K::kLineError, ERR_DIVIDE,
     "The right operand of `/` (the quotient) or `%` (the remainder) is 0, "
     "in the operand of an instruction, `org`, `equ` or `ds`. The 0 often "
     "comes from a label whose value is 0. In a `dn` item a division by "
     "zero gives Operand error instead.",
     kDivide},

    {"unknown-error", "Unknown error", K::kLineError, 0,
     "A fault inside nibl that has no message of its own. No source should "
     "give it: if one does, please report it to nibl's developers together "
     "with the source that produced it.",
     {}},

    // Messages that end the run.
    {"usage", "Tetrabit Assembler - ver. 0.2", K::kRunEnding,
     -1,
     "nibl prints how to call it, and stops, when the command line names no "
     "source file or holds an option letter other than `d` and `s`. The "
     "letters are matched with their case: `-D` and `-S` give the usage "
     "text, and so does `--help`. Options come before the source file: "
     "every argument after it is ignored.",
     kUsage, Outcome::kUsage},
    {"file-error", "nibl: NAME: REASON", K::kRunEnding, -1,
     "A file could not be opened, read, created or renamed. NAME is the "
     "file's name as nibl uses it (never that of the temporary file an "
     "output is first written to), and REASON the system's own words for "
     "why. The usual causes: the source's name is misspelt, or the file is "
     "in another directory (`No such file or directory`); it is a "
     "directory; it may not be read, or the directory where the output "
     "files go may not be written (`Permission denied`). List the directory "
     "(`ls`, or `dir` on Windows) to check the name.",
     kFileError, Outcome::kFileError, "porg.asm", ENOENT},
    {"listing-failed", "nibl: standard output: REASON", K::kRunEnding, -1,
     "The listing could not be written to standard output, as when it goes "
     "into a file on a full disk. REASON is the system's own words for why. "
     "It is found at the end of a second pass without line errors, and no "
     "output file is written. Free some space, or send the listing "
     "elsewhere.",
     kListingFailed, Outcome::kListingFailed, "", ENOSPC},
    {"init-object-failed", "nibl: InitObject: failed.", K::kRunEnding, -1,
     "There was no memory for the image, the 96 nibbles that nibl assembles "
     "the program into. Only a system that is almost out of memory gives "
     "it: close other programs and run nibl again.",
     {}, Outcome::kNoImage},
    {"output-is-source", "nibl: NAME: Output file is the source file",
     K::kRunEnding, -1,
     "An output file would have the source's own name, so writing it would "
     "destroy the source. It happens when the source's name ends in the "
     "output's extension, `.dmp` with `-d` or `.fxp` with `-s`, or when an "
     "output name is a link to the source. nibl never writes over its own "
     "source: the run ends before anything is read or written. Give the "
     "source the extension `.asm`.",
     kSourceIsOutput, Outcome::kSourceIsOutput, "prog.dmp"},
    {"output-is-device", "nibl: NAME: Output file is a device", K::kRunEnding,
     -1,
     "On Windows only. Windows takes some names for devices, whatever their "
     "extension: `con`, `prn`, `aux`, `nul`, `com1` to `com9` and `lpt1` to "
     "`lpt9`, in any case. An output name such as `con.dmp` is the console, "
     "not a file, so the run ends before anything is read or written; so it "
     "does for an output name that is a pipe. Give the source another "
     "name.",
     kDevice, Outcome::kOutputIsDevice, "con.dmp"},
    {"output-is-stream", "nibl: NAME: Output file is a stream of another file",
     K::kRunEnding, -1,
     "On Windows only. A colon in the last part of a name makes it a "
     "stream, a hidden part of another file: `lesson:1.dmp` is a stream of "
     "the file `lesson`. The run ends before anything is read or written. "
     "Give the source a name without a colon.",
     kStream, Outcome::kOutputIsStream, "lesson:1.dmp"},
    {"output-is-short-name",
     "nibl: NAME: Output file is another file's short name", K::kRunEnding, -1,
     "On Windows only. Windows gives a file with a long name a short name "
     "of the old 8.3 form as well: `program-one.dmp` may also be "
     "`PROGRA~1.DMP`. An output name that is the short name of another file "
     "would replace or remove that file, so the run ends before anything is "
     "read or written. Give the source a name whose output names are "
     "free.",
     {}, Outcome::kOutputIsShortName, "PROGRA~1.DMP"},
    {"dump-object-failed", "nibl: DumpObject: failed.", K::kRunEnding, -1,
     "Writing the dump file failed, as on a full disk; an empty line "
     "follows the message. A dump file from an earlier run stays as it was; "
     "no simulator file is written, and with `-s` one from an earlier run "
     "is removed. Free some space and run nibl again.",
     {}, Outcome::kDumpFailed},
    {"write-object-failed", "nibl: WriteObject: failed.", K::kRunEnding, -1,
     "Writing the simulator file failed, as on a full disk; an empty line "
     "follows the message. The dump file written just before stays, and a "
     "simulator file from an earlier run is removed, so that a simulator "
     "cannot load a program that no longer matches its source. Free some "
     "space and run nibl again.",
     {}, Outcome::kSimulatorFailed},

    // The editor's own words.
    {"unused-label", "No line names `NAME`.", K::kEditorHint, -1,
     "A hint of the editor's, not a message of nibl's: no line uses this "
     "label. The program assembles, and the label does no harm, but a label "
     "that nothing names is often a sign of a mistake: a `jump` that goes to "
     "another label than the one meant, or a label left over from an "
     "earlier version. The editor shows the label faded.\n"
     "\n"
     "It is not given for a label on a `dn` or `ds` line: such a label "
     "names data, which a program may reach by its address alone.",
     kUnusedLabel},
    {"mnemonic-label",
     "`NAME` is taken as a label: did you mean the mnemonic `MNEMONIC`?",
     K::kEditorHint, -1,
     "A hint of the editor's. A word that is one letter away from a "
     "mnemonic (a letter wrong, missing, added, or two swapped) stands alone "
     "at the start of a line, without a colon, and no line names it. nibl "
     "takes a word that is not a mnemonic for a label, so the line is a "
     "label alone and stores nothing: the program assembles, but an "
     "instruction is missing from it. Laying the source out shows it: the "
     "word moves to the start of the line, where labels stand.\n"
     "\n"
     "The editor's quick fix writes the mnemonic. Where a label is what you "
     "meant, write it with a colon, as `kaa:`, and the hint goes away.",
     kMnemonicLabel},
    {"document-too-large",
     "nibl-lsp: NAME is SIZE long, past the SIZE that nibl-lsp assembles as "
     "you type: run nibl on it.",
     K::kEditorHint, -1,
     "The document is larger than 8 MiB (8,388,608 bytes), more than "
     "nibl-lsp assembles after every change: a pass over it would hold "
     "every answer up. The editor still keeps the document and its edits, "
     "but shows no messages, hovers or listing for it. Save it and run nibl "
     "on it: the command line takes a source of any size. A program of 96 "
     "nibbles needs a few hundred lines at most, so a source this large was "
     "most likely made by another program.",
     {}},
    {"provisional", "(provisional, until line N is fixed)", K::kEditorHint, -1,
     "A warning marked so is a guess. While a line has an error that the "
     "first pass finds, nibl stops after that pass, and prints no listing "
     "and none of the second pass's messages. The editor then assembles the "
     "source once more with each such line reduced to its label, and shows "
     "what that run finds as warnings with this mark, and the listing's "
     "nibbles from it, marked provisional too.\n"
     "\n"
     "They tell what the rest of the program will most likely give, but "
     "they may go away or change once line N is fixed: fix that line "
     "first.",
     {}},
};

}  // namespace

// Gives the entries of all three kinds in the table's order, so a caller that wants one kind must
// filter by it. The span refers to the constant table and stays valid for as long as the program
// runs.
std::span<const ReferenceEntry> ReferenceEntries() { return kEntries; }

// The name must match in full and in the same case: "usage" is found, "Usage" is not. The pointer
// leads into the constant table, so the caller must not free it; it is null for a name that is not
// there, and has to be checked.
const ReferenceEntry* FindReference(std::string_view name) {
  for (const ReferenceEntry& entry : kEntries) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

// Gives the name under which FindReference finds the explanation of a line error, and never null.
const char* LineErrorName(int code) {
  for (const ReferenceEntry& entry : kEntries) {
    // The kind is tested as well as the code because the -1 of the other entries is only a filler:
    // without that test, a code of -1 would give "usage", the first of them.
    if (entry.kind == K::kLineError && entry.code == code && code != 0) {
      return entry.name;
    }
  }
  // Reached for 0 and for a code that the table does not have. The string must stay equal to the
  // name of the table's entry for code 0, or looking up the result with FindReference would find
  // nothing.
  return "unknown-error";
}

// Builds the message from the sample outcome and not from the title, which may hold placeholders
// such as NAME and REASON. For `file-error` the sample is `porg.asm` with ENOENT. The wording
// therefore follows WriteFailureMessage when that changes.
std::string RunEndingMessage(const ReferenceEntry& entry) {
  // Line errors and editor hints do not end a run and have no outcome to write, so they give an
  // empty string.
  if (entry.kind != K::kRunEnding) return {};
  // Collects the message in memory, so that asking for its text prints nothing.
  StringSink messages;
  // Some messages, such as the usage text, concern no file; a null name is passed on as an empty
  // string, so the writer is not handed a null pointer.
  WriteFailureMessage({entry.outcome,
                       entry.outcome_name == nullptr ? "" : entry.outcome_name,
                       entry.outcome_error},
                      &messages);
  return messages.text();
}

}  // namespace nibl
