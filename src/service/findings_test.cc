/*
 * Runs assembly sources through Analyze and Findings and checks the names, words, severities,
 * related spans and fixes that come out. Tables of short sources pin exact results, while two
 * sweeps over the larger set from Sources check properties that must hold for whatever text comes
 * in. One sweep compares the provisional run with a plain assembly of the reduced text; the other
 * applies each offered fix with Apply and analyses the result again. Spans are byte offsets into
 * the analysed text, so a test that reads text through them keeps its Analysis alive beside the
 * findings.
 */
#include "service/findings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/queries.h"
#include "test_util.h"

namespace nibl {
namespace {

std::vector<Finding> FindingsOf(const std::string& text) {
  return Findings(Analyze(text, "t.asm", false));
}

// Spans count from the text as it was before any edit, so the edits go in from the last to the
// first: a replacement of another length then moves only text that is already done.
std::string Apply(std::string text, const Fix& fix) {
  std::vector<Edit> edits = fix.edits;
  std::sort(edits.begin(), edits.end(),
            [](const Edit& x, const Edit& y) { return x.span.begin > y.span.begin; });
  for (const Edit& e : edits) text.replace(e.span.begin, e.span.size(), e.text);
  return text;
}

// A line made to fail in pass 1 while its label stays: a stray "?" after
// its statement, before its comment.
std::string Broken(const std::string& text, size_t line) {
  size_t start = 0;
  for (size_t i = 0; i < line; ++i) {
    start = text.find('\n', start);
    if (start == std::string::npos) return text;
    ++start;
  }
  size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  // A CR LF pair stays whole: the stray mark goes before the CR.
  if (end > start && text[end - 1] == '\r') --end;
  // The search does not stop at the line's end. A semicolon on a later line, or npos when there is
  // none, fails `comment < end`, and the mark then goes at the end of the line.
  size_t comment = text.find(';', start);
  size_t at = comment < end ? comment : end;
  return text.substr(0, at) + " ?" + text.substr(at);
}

// Every source the tests know, and each sample with each of its lines
// broken in turn.
std::vector<std::pair<std::string, std::string>> Sources() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const test::Sample& sample : test::SampleSources(NIBL_SOURCE_DIR)) {
    out.emplace_back(sample.name, sample.bytes);
    // This counts line feeds, so a last line without one is not among those broken. The limit of
    // 60 below bounds the work for a long sample.
    size_t lines = static_cast<size_t>(std::count(sample.bytes.begin(), sample.bytes.end(), '\n'));
    for (size_t i = 0; i < lines && i < 60; ++i) {
      out.emplace_back(sample.name + " broken at line " + std::to_string(i + 1),
                       Broken(sample.bytes, i));
    }
  }
  // The seed is part of the name, so a failure under SCOPED_TRACE tells which generated source to
  // run again.
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    out.emplace_back("generated " + std::to_string(seed), test::GeneratedSource(seed));
  }
  return out;
}

TEST(FindingsTest, ErrorsAreNiblsMessagesWithTheirNames) {
  std::vector<Finding> f = FindingsOf(" tia 16\nloop: tai 5\n jump nowhere\n");
  // The third line's undefined label may add a provisional finding, so the count is a lower bound.
  // The errors come first in the order of the diagnostics, which makes f[0] and f[1] fixed.
  ASSERT_GE(f.size(), 2u);
  EXPECT_EQ(f[0].message, "Interger overflow.");
  EXPECT_STREQ(f[0].name, "integer-overflow");
  EXPECT_EQ(f[0].severity, Finding::kError);
  EXPECT_EQ(f[1].message, "Syntax error.");
  EXPECT_STREQ(f[1].name, "syntax-error");
}

// Splitting the messages at each line feed would tear this one error in two at the name's own line
// feed and report the pieces as unknown errors. Findings skips a diagnostic's message by its whole
// length instead, so one finding is left.
TEST(FindingsTest, ASourceNameWithALineFeedGivesNoMessagesOfItsOwn) {
  Analysis a = Analyze(" tia 16\n", "a\nb.asm", false);
  std::vector<Finding> f = Findings(a);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].message, "Interger overflow.");
}

TEST(FindingsTest, AllErrorsAtOnceFromTheProvisionalRun) {
  // Pass 1 stops at line 3; the provisional run, with line 3 reduced to
  // its label, finds what pass 2 would say of line 2.
  Analysis a = Analyze(" tia 3\n jump nowhere\nx: tia 20\n", "t.asm", false);
  EXPECT_EQ(a.blocking_lines, std::vector<int32_t>{3});
  std::vector<Finding> f = Findings(a);
  // Nothing names `x`, yet there is no third finding: AddHints passes over a label whose line has
  // a diagnostic.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].message, "Interger overflow.");
  EXPECT_EQ(f[1].severity, Finding::kWarning);
  EXPECT_TRUE(f[1].provisional);
  EXPECT_STREQ(f[1].name, "label-not-defined");
  EXPECT_EQ(f[1].message, "Label not defined. (provisional, until line 3 is fixed)");
  EXPECT_EQ(a.TextOf(f[1].span), "nowhere");
  EXPECT_NE(f[1].explanation.find("not a defined label"), std::string::npos);

  a = Analyze("a1 tia 99\n ka 5\n ch 1\nbb: tia 20\ncc: jump bb\n tia 16\n jump q\n",
              "t.asm", false);
  f = Findings(a);
  auto provisional = std::find_if(f.begin(), f.end(), [](const Finding& x) { return x.provisional; });
  ASSERT_NE(provisional, f.end());
  EXPECT_EQ(provisional->message,
            "Label not defined. (provisional, until lines 1, 2, 3 and 2 more are fixed)");
  // The command line is unchanged: it stops after pass 1.
  EXPECT_EQ(a.assembly.messages, AssembleInMemory(a.text, "t.asm").messages);
}

TEST(FindingsTest, TheReducedTextKeepsEachFailedLinesLabelAndEveryOffset) {
  struct Case {
    const char* source;
    const char* reduced;
  };
  // Each reduced text has as many bytes as its source, with blanks for what was dropped, so that a
  // span of the provisional run also fits the editor's text. Blanks count bytes, not characters:
  // the two-byte letter below leaves two. The line ends stay, CR included.
  const Case kCases[] = {
      {"loop: tai 5 ; why\n ka\n", "loop:            \n ka\n"},
      {"x  : tia 99\n", "x  :       \n"},
      {"x equ 200\r\n", "x        \r\n"},
      // Defined again, or never: no label to keep.
      {"loop: ka\nloop: ao\n", "loop: ka\n        \n"},
      {"a: ka\n", "     \n"},
      {" tia \xc3\xa9\n", "       \n"},
      // Pass 2's errors keep their lines: pass 1 had none.
      {" jump nowhere\n", " jump nowhere\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ProvisionalText(Analyze(c.source, "t.asm", false)), c.reduced) << c.source;
  }
}

// The provisional run is the command line's run of the reduced text:
// messages, listing and image.
TEST(FindingsTest, TheProvisionalRunIsTheCommandLinesRunOfTheReducedText) {
  // Counts the sources that had a provisional run. Without the check at the end, the test would
  // also pass if no source ever got one.
  size_t runs = 0;
  for (const auto& [name, text] : Sources()) {
    SCOPED_TRACE(name);
    Analysis a = Analyze(text, "t.asm", true);
    if (a.provisional == nullptr) {
      EXPECT_TRUE(a.blocking_lines.empty());
      continue;
    }
    ++runs;
    std::string reduced = ProvisionalText(a);
    ASSERT_EQ(reduced.size(), text.size());
    Assembly plain = AssembleInMemory(reduced, "t.asm");
    const Analysis& p = *a.provisional;
    EXPECT_EQ(p.text, reduced);
    EXPECT_EQ(p.assembly.messages, plain.messages);
    EXPECT_EQ(p.assembly.listing, plain.listing);
    EXPECT_EQ(p.assembly.dump, plain.dump);
    EXPECT_EQ(p.assembly.status, plain.status);
    // The provisional run has none of its own, so the reduction goes one level deep.
    EXPECT_EQ(p.provisional, nullptr);
  }
  EXPECT_GT(runs, 100u);
}

// Where a fix stood, no finding of the same name is left on its line.
void ExpectMended(const std::string& name, const std::string& text, const Finding& f,
                  const Fix& fix) {
  std::string fixed = Apply(text, fix);
  Analysis again = Analyze(fixed, "t.asm", false);
  // The caller has checked that there is at least one edit.
  const Edit& edit = fix.edits.front();
  int32_t line = again.LineNumberAt(edit.span.begin);
  // The end of the new words in the mended text. A finding of the same name that begins after it
  // is another fault further along the line, which this fix need not mend.
  uint32_t edit_end = edit.span.begin + static_cast<uint32_t>(edit.text.size());
  for (const Finding& g : Findings(again)) {
    // The names are C strings, so one side is made a string_view to compare the characters and not
    // the pointers.
    bool same = std::string_view(g.name) == f.name &&
                again.LineNumberAt(g.span.begin) == line && g.span.begin <= edit_end;
    EXPECT_FALSE(same) << name << ": " << fix.title << " left " << g.message << "\n"
                       << fixed;
  }
}

TEST(FindingsTest, EveryFixMendsWhatItFixes) {
  size_t fixes = 0;
  for (const auto& [name, text] : Sources()) {
    for (const Finding& f : FindingsOf(text)) {
      for (const Fix& fix : f.fixes) {
        ASSERT_FALSE(fix.edits.empty());
        // Each fix is applied alone to the untouched source, since the fixes of one finding are
        // alternatives, as `ma` and `m+` are for `ma+`.
        ExpectMended(name, text, f, fix);
        ++fixes;
      }
    }
  }
  EXPECT_GT(fixes, 100u);
}

TEST(FindingsTest, FixesWhereTheWordsNameOne) {
  struct Case {
    const char* source;
    const char* name;
    std::vector<const char*> fixed;  // the text after each fix
  };
  // The list must match in full and in order; an empty one means that the finding is there but
  // offers no fix. `ffh` begins with a letter and so is read as a label, which is why its error is
  // label-not-defined and its fix puts a 0 in front.
  const Case kCases[] = {
      {"tai 3\n", "syntax-error", {"tia 3\n"}},
      {"TAI 3\n", "syntax-error", {"TIA 3\n"}},
      {"loop: jmp loop\n", "syntax-error", {"loop: jump loop\n"}},
      {"x eqo 5\n", "syntax-error", {"x equ 5\n"}},
      {" cal dsrp\n", "operand-error", {" cal dspr\n"}},
      {"loop: ka\n jump lopo\n", "label-not-defined", {"loop: ka\n jump loop\n"}},
      {"loop: ka\n dn lopo\n", "operand-error", {"loop: ka\n dn loop\n"}},
      {"x equ 1\n jump x+1\n", "label-not-defined", {"x equ 1\n jump x + 1\n"}},
      {" tia ffh\n", "label-not-defined", {" tia 0ffh\n"}},
      {" jump fh\n", "label-not-defined", {" jump 0fh\n"}},
      {" tia 0x0f\n", "syntax-error", {" tia 0fh\n"}},
      {" dn 0xf\n", "syntax-error", {" dn 0fh\n"}},
      {" tia 12ab\n", "operand-error", {" tia 12abh\n"}},
      {"ka:\n", "syntax-error", {"ka\n"}},
      {"kaa\n", "mnemonic-label", {"ka\n"}},
      {"ma+ ; two\n", "mnemonic-label", {"ma ; two\n", "m+ ; two\n"}},
      {"ed\n", "mnemonic-label", {"end\n"}},
      // Named, but no fix would mend it.
      {"kaa 5\n", "syntax-error", {}},
      {"tai 3, 4\n", "syntax-error", {}},
      {"ka: tia 5\n", "syntax-error", {}},
      {"x: jmp x 5\n", "syntax-error", {}},
      // An immediate needs its label above: the one below is no fix.
      {" tia lopo\nloop: ka\n", "label-not-defined", {}},
      {"x equ 1\n tia x+y\n", "label-not-defined", {}},
      {" tia 99999ab\n", "operand-error", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    std::vector<Finding> f = FindingsOf(c.source);
    // Takes the first finding of the wanted name, as a source may give others besides, such as a
    // hint for an unused label.
    auto it = std::find_if(f.begin(), f.end(), [&](const Finding& x) {
      return std::string_view(x.name) == c.name;
    });
    ASSERT_NE(it, f.end());
    std::vector<std::string> fixed;
    for (const Fix& fix : it->fixes) fixed.push_back(Apply(c.source, fix));
    EXPECT_EQ(fixed, std::vector<std::string>(c.fixed.begin(), c.fixed.end()));
  }
}

TEST(FindingsTest, RelatedLinesAreTheOnesTheWordsSpeakOf) {
  struct Case {
    const char* source;
    const char* name;
    const char* related;  // the text at the related span
    int32_t line;         // and its line
  };
  const Case kCases[] = {
      {"loop: ka\n ao\nloop: ch\n", "label-redefined", "loop", 1},
      {"loop: ka\n jump lopo\n", "label-not-defined", "loop", 1},
      {" tia later\nlater: ka\n", "label-not-defined", "later", 2},
      {"x equ 1\n jump x+1\n", "label-not-defined", "x", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    Analysis a = Analyze(c.source, "t.asm", false);
    std::vector<Finding> f = Findings(a);
    ASSERT_FALSE(f.empty());
    EXPECT_STREQ(f[0].name, c.name);
    // Checked before the element is read: an ASSERT leaves the test, where an EXPECT would go on
    // to index an empty vector.
    ASSERT_EQ(f[0].related.size(), 1u);
    EXPECT_EQ(a.TextOf(f[0].related[0].span), c.related);
    EXPECT_EQ(a.LineNumberAt(f[0].related[0].span.begin), c.line);
    EXPECT_NE(f[0].related[0].message.find("line " + std::to_string(c.line)),
              std::string::npos);
  }
}

TEST(FindingsTest, HintsOfLabels) {
  struct Case {
    const char* source;
    std::vector<const char*> hints;  // "name: message"
  };
  // For `table:` above a comment and a `dn`, NamesData skips the comment line and finds the data
  // row, so no hint is given; with `ka` next, the label is reported. `kaa:` has a second token
  // that is no comment, so it does not stand alone and gets the plain hint. `tiaa` gets it too,
  // because MnemonicsLike leaves out statements that take an operand, such as `tia`.
  const Case kCases[] = {
      {"x: ka\n", {"unused-label: No line names `x`."}},
      {"x equ 5\n", {"unused-label: No line names `x`."}},
      // Labels of data name what a program reads, not where it goes.
      {"table: dn 1\nwork: ds 2\n", {}},
      {"table:\n; the list\n dn 1, 2\n", {}},
      {"table:\n ka\n", {"unused-label: No line names `table`."}},
      {"kaa\n", {"mnemonic-label: `kaa` is taken as a label: did you mean the mnemonic `ka`?"}},
      {"kaa ; sure?\n",
       {"mnemonic-label: `kaa` is taken as a label: did you mean the mnemonic `ka`?"}},
      {"ma+\n", {"mnemonic-label: `ma+` is taken as a label: did you mean the mnemonic "
                 "`ma` or `m+`?"}},
      {"ed\n", {"mnemonic-label: `ed` is taken as a label: did you mean the directive `end`?"}},
      // A colon says a label is meant; a use, that it is one.
      {"kaa:\n", {"unused-label: No line names `kaa`."}},
      {"kaa\n jump kaa\n", {}},
      {"tiaa\n", {"unused-label: No line names `tiaa`."}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> hints;
    for (const Finding& f : FindingsOf(c.source)) {
      // Warnings and hints both stay, as mnemonic-label is a warning and unused-label a hint.
      if (f.severity == Finding::kError) continue;
      hints.push_back(std::string(f.name) + ": " + f.message);
    }
    EXPECT_EQ(hints, std::vector<std::string>(c.hints.begin(), c.hints.end())) << c.source;
  }
}

TEST(FindingsTest, WordsNameCharactersAndNumbersAsASourceWritesThem) {
  struct Case {
    const char* source;
    const char* explained;
  };
  // Well-formed UTF-8 is named by its code point: c3h a9h gives U+00E9. A byte that starts no
  // valid sequence is named alone, as e9h is when a `t` follows it. The `jump` at 5eh needs three
  // nibbles, 5eh to 60h, one past the last address.
  const Case kCases[] = {
      {" tia \xc3\xa9\n", "The character `\xc3\xa9` (U+00E9)"},
      {" tia \xe4\xb8\xad\n", "The character `\xe4\xb8\xad` (U+4E2D)"},
      {" tia \xf0\x9f\x98\x80\n", "The character `\xf0\x9f\x98\x80` (U+1F600)"},
      {" tia \xff\n", "The byte ffh"},
      {" tia \xe9t\xe9\n", "The byte e9h"},
      {" ka \x01\n", "the byte 01h"},
      {" tia \x7f\n", "The byte 7fh cannot stand here"},
      {" ka \r\t\n", "a carriage return (0dh)"},
      {" org 5eh\n jump 0\n", "at 5eh would store past the last address, 5fh"},
      {" tia 255\n", "255 (0ffh)"},
      {" tia ffh\n", "did you mean `0ffh`?"},
  };
  for (const Case& c : kCases) {
    std::vector<Finding> f = FindingsOf(c.source);
    ASSERT_FALSE(f.empty()) << c.source;
    EXPECT_NE(f[0].explanation.find(c.explained), std::string::npos)
        << c.source << "\n" << f[0].explanation;
  }
}

TEST(FindingsTest, TheListingOfTheProvisionalRunIsMarked) {
  Analysis a = Analyze(" tia 3\nx: tia 20\n jump x\n", "t.asm", false);
  std::vector<std::string> hints;
  for (const LineHintAt& h : LineHints(a, {0, static_cast<uint32_t>(a.text.size())})) {
    hints.push_back(std::to_string(h.line) + " " + h.text);
  }
  EXPECT_EQ(hints, (std::vector<std::string>{"1 00:8 3 (provisional)",
                                             "3 02:f 0 2 (provisional)"}));
  std::optional<HoverText> hover = Hover(a, static_cast<uint32_t>(a.text.find("jump")));
  ASSERT_TRUE(hover.has_value());
  EXPECT_NE(hover->text.find("Line 3 stores at 02h (provisional, until line 2 is fixed):"),
            std::string::npos)
      << hover->text;
  // Mended, nothing is provisional.
  a = Analyze(" tia 3\nx: tia 2\n jump x\n", "t.asm", false);
  EXPECT_EQ(LineHints(a, {0, static_cast<uint32_t>(a.text.size())}).back().text, "04:f 0 2");
}

}  // namespace
}  // namespace nibl
