/*
 * Holds the error reference to the program it describes: its names, messages, examples and layout
 * are checked against what the assembler, the analysis, the formatter and the driver really give.
 * The tests walk the whole table from ReferenceEntries() and pick entries by kind. Line-error and
 * editor-hint examples are assembled in memory under kExampleName, and their layout is compared
 * with the formatter's. For run-ending entries the text is compared and the example commands are
 * only checked for their first word.
 */
#include "service/reference.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "service/analysis.h"
#include "service/explain.h"
#include "service/format.h"
#include "source/errors.h"

namespace nibl {
namespace {

int LineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // A last line without a line feed still counts: "a\nb" gives 1 + 1 = 2, "a\nb\n" gives 2 + 0.
  // The test for empty text comes first because back() on an empty string is undefined; empty text
  // has 0 lines.
  return lines + (!text.empty() && text.back() != '\n');
}

// A source of the reference is laid out as the formatter lays it out.
void ExpectFormatted(const std::string& text) {
  Analysis a = Analyze(text, kExampleName, false);
  // The range covers the whole text, so a source passes only when the formatter finds nothing to
  // change anywhere.
  std::vector<Edit> edits =
      Format(a, {}, {0, static_cast<uint32_t>(text.size())});
  for (const Edit& edit : edits) {
    ADD_FAILURE() << "laid out otherwise: `" << a.TextOf(edit.span)
                  << "` would be `" << edit.text << "`";
  }
}

TEST(ReferenceTest, NamesAreStableWords) {
  std::set<std::string> seen;
  for (const ReferenceEntry& entry : ReferenceEntries()) {
    std::string name = entry.name;
    SCOPED_TRACE(name);
    EXPECT_TRUE(seen.insert(name).second) << "named twice";
    // This has to end the test rather than go on, since front() and back() below are undefined for
    // an empty name.
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.front(), '-');
    EXPECT_NE(name.back(), '-');
    EXPECT_EQ(name.find("--"), std::string::npos);
    for (char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << c;
    // Addresses are compared, not contents: the lookup must return the table's own entry, and each
    // call of ReferenceEntries() must give the same table.
    EXPECT_EQ(FindReference(name), &entry);
    EXPECT_NE(std::string(entry.means), "");
  }
  EXPECT_EQ(FindReference("Syntax-error"), nullptr);
  EXPECT_EQ(FindReference(""), nullptr);
}

// The names editors show: each line error's, with the assembler's own
// message, and the words outside 1..8 a fault inside nibl.
TEST(ReferenceTest, EveryLineErrorHasItsEntry) {
  // Indexed by error code, so the order here must follow ErrorCode. Code 0 stands first, though
  // the table itself puts its entry last.
  const char* names[] = {
      "unknown-error",     "syntax-error",          "operand-error",
      "too-many-instructions", "label-redefined",   "not-enough-memory",
      "label-not-defined", "integer-overflow",      "divide-by-zero"};
  for (int code = 0; code <= 8; ++code) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(LineErrorName(code), names[code]);
    const ReferenceEntry* entry = FindReference(LineErrorName(code));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, ReferenceKind::kLineError);
    EXPECT_EQ(entry->code, code);
    EXPECT_STREQ(entry->message, ErrorMessage(code));
  }
  for (int code : {-1, 9, 1000}) EXPECT_STREQ(LineErrorName(code), "unknown-error");
  // The loop above goes from code to entry; this one goes from entry back to code. With the count
  // of nine, it also rules out a second entry for a code.
  int line_errors = 0;
  for (const ReferenceEntry& entry : ReferenceEntries()) {
    if (entry.kind != ReferenceKind::kLineError) continue;
    ++line_errors;
    EXPECT_STREQ(LineErrorName(entry.code), entry.name);
  }
  EXPECT_EQ(line_errors, 9);
}

// Every faulty line-error example gives exactly its message, on its line,
// and nothing else; its fixed form assembles without a message.
TEST(ReferenceTest, LineErrorExamples) {
  for (const ReferenceEntry& entry : ReferenceEntries()) {
    if (entry.kind != ReferenceKind::kLineError) continue;
    // A fault of nibl's and memory running out cannot be shown by a source.
    bool can_be_made = entry.code != 0 && entry.code != ERR_NO_MEMORY;
    // Checked both ways: an entry that can be shown must have an example, and the two that cannot
    // must have none.
    EXPECT_EQ(!entry.examples.empty(), can_be_made) << entry.name;
    for (const ReferenceExample& example : entry.examples) {
      SCOPED_TRACE(std::string(entry.name) + ": " + example.faulty);
      int line = example.line != 0 ? example.line : LineCount(example.faulty);
      Assembly faulty = AssembleInMemory(example.faulty, kExampleName);
      EXPECT_EQ(faulty.status, 1);
      EXPECT_EQ(faulty.messages, std::string("nibl: ") + kExampleName +
                                     ": Line " + std::to_string(line) + ": " +
                                     entry.message + ".\n");
      Assembly fixed = AssembleInMemory(example.fixed, kExampleName);
      EXPECT_EQ(fixed.status, 0);
      EXPECT_EQ(fixed.messages, "");
      EXPECT_NE(fixed.listing, "");
      ExpectFormatted(example.faulty);
      ExpectFormatted(example.fixed);
    }
  }
}

// What an editor's hint is given for, read from the analysis the editor
// works from: the labels no line names, and the mnemonic one of them is
// close to.
std::vector<std::string> Hints(const std::string& name, const std::string& text) {
  Analysis a = Analyze(text, kExampleName, false);
  std::vector<std::string> hints;
  for (const LabelInfo& label : a.labels) {
    if (label.reference_count != 0) continue;
    std::string label_name(a.NameOf(label));
    const Line& line = a.lines[static_cast<size_t>(label.line) - 1];
    if (name == "unused-label") {
      hints.push_back("No line names `" + label_name + "`.");
    } else if (name == "mnemonic-label") {
      const Instruction* near = NearestInstruction(label_name);
      bool with_colon = a.TextOf(line.text).find(':') != std::string_view::npos;
      // A line that also holds an instruction uses the name as a real label, so no hint is due
      // there.
      if (near != nullptr && line.instruction() == nullptr && !with_colon) {
        hints.push_back("`" + label_name +
                        "` is taken as a label: did you mean the mnemonic `" +
                        near->name + "`?");
      }
    }
  }
  return hints;
}

TEST(ReferenceTest, EditorHintExamples) {
  for (const ReferenceEntry& entry : ReferenceEntries()) {
    if (entry.kind != ReferenceKind::kEditorHint) continue;
    for (const ReferenceExample& example : entry.examples) {
      SCOPED_TRACE(std::string(entry.name) + ": " + example.faulty);
      // A null hint would be undefined behaviour in the std::string built from it below.
      ASSERT_NE(example.hint, nullptr);
      for (const char* text : {example.faulty, example.fixed}) {
        Assembly run = AssembleInMemory(text, kExampleName);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.messages, "");
        ExpectFormatted(text);
      }
      // Equality with a list of one means the example may hold no second label that earns the same
      // hint.
      EXPECT_EQ(Hints(entry.name, example.faulty),
                std::vector<std::string>{example.hint});
      EXPECT_EQ(Hints(entry.name, example.fixed), std::vector<std::string>{});
    }
  }
  // The colon says that a label is meant.
  EXPECT_EQ(Hints("mnemonic-label", "kaa:\n        jump    0\n"),
            std::vector<std::string>{});
}

// The driver's own words for each run-ending entry: the entry's message
// with its variable parts filled in. The end-to-end test runs the examples.
TEST(ReferenceTest, RunEndingMessages) {
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"file-error", "nibl: porg.asm: No such file or directory\n"},
      {"listing-failed", "nibl: standard output: No space left on device\n"},
      {"init-object-failed", "nibl: InitObject: failed.\n"},
      {"output-is-source", "nibl: prog.dmp: Output file is the source file\n"},
      {"output-is-device", "nibl: con.dmp: Output file is a device\n"},
      {"output-is-stream",
       "nibl: lesson:1.dmp: Output file is a stream of another file\n"},
      {"dump-object-failed", "nibl: DumpObject: failed.\n\n"},
      {"write-object-failed", "nibl: WriteObject: failed.\n\n"},
  };
  for (const Case& c : cases) {
    const ReferenceEntry* entry = FindReference(c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(RunEndingMessage(*entry), c.message) << c.name;
  }
  const ReferenceEntry* usage = FindReference("usage");
  ASSERT_NE(usage, nullptr);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the message and a line end; more text may follow.
  EXPECT_EQ(RunEndingMessage(*usage).rfind(std::string(usage->message) + "\n", 0), 0u);
  for (const ReferenceEntry& entry : ReferenceEntries()) {
    bool run_ending = entry.kind == ReferenceKind::kRunEnding;
    // Kind and outcome must agree both ways: a run-ending entry left at the default kClean fails,
    // and so does another kind given an outcome.
    EXPECT_EQ(entry.outcome != Outcome::kClean, run_ending) << entry.name;
    EXPECT_EQ(RunEndingMessage(entry).empty(), !run_ending) << entry.name;
    for (const ReferenceExample& example : entry.examples) {
      // Examples of the other kinds are sources, not command lines, so the prefix test does not
      // apply to them.
      if (!run_ending) break;
      EXPECT_EQ(std::string(example.faulty).rfind("nibl ", 0), 0u) << entry.name;
      EXPECT_EQ(std::string(example.fixed).rfind("nibl ", 0), 0u) << entry.name;
    }
  }
}

}  // namespace
}  // namespace nibl
