/*
 * Checks the editor queries (hover, navigation, renaming, completion, signatures, symbols and line
 * hints) against small sources whose expected answers are written out by hand. Most tests mark the
 * offset with a '|' in the source, which Parse takes out before the text is analysed, so the query
 * sees plain source and a byte offset. Small helpers then reduce an answer to something easy to
 * compare, such as the hover's text or the renamed source. The last test drops exact answers and
 * walks sample sources, checking that the queries return and that the spans it looks at stay
 * inside the text.
 */
#include "service/queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"

namespace nibl {
namespace {

// A source with a cursor written as '|', and its analysis without it.
struct AtCursor {
  Analysis analysis;
  // The index the '|' had, which once it is gone is the index of the character that followed it.
  // For " ti|a 5\n" it is 3, the `a` of `tia`.
  uint32_t offset;
};

// The source must hold a '|'. Only the first one is taken out; a second would stay in the text and
// be analysed with it.
AtCursor Parse(std::string source) {
  size_t at = source.find('|');
  EXPECT_NE(at, std::string::npos) << source;
  source.erase(at, 1);
  return {Analyze(source, "t.asm", false), static_cast<uint32_t>(at)};
}

// An absent hover becomes an empty string, so a test that expects no hover compares with "".
std::string HoverAt(const std::string& source) {
  AtCursor c = Parse(source);
  std::optional<HoverText> hover = Hover(c.analysis, c.offset);
  return hover ? hover->text : "";
}

TEST(QueriesTest, HoverTellsWhatTheWordIs) {
  struct Case {
    const char* source;
    std::vector<const char*> parts;
  };
  // The addresses follow from the sizes of the statements: `ka` stores one nibble at 00h, so the
  // `jump` after it takes 01h to 03h, its code and then the two nibbles of the address. The parts
  // are looked for one by one, so text around them may change without failing a row.
  const Case kCases[] = {
      {" ti|a 5\n", {"tia n: stores 2 nibbles: its code 8, then n", "-15 to 15",
                     "00h  8  code of tia", "01h  5  operand"}},
      {"loop: ka\n jump lo|op\n",
       {"`loop` is the address 00h (0), defined on line 1",
        "01h  f  code of jump", "02h  0  address 00h, high nibble",
        "03h  0  address 00h, low nibble"}},
      {"n equ 12\n tia n|\n", {"`n` = 12 (0ch), defined on line 1"}},
      {" tia |12\n", {"12 = 0ch = 1100b", "becomes c"}},
      {" dn 3|0h\n", {"48 = 30h = 110000b", "becomes 0 (its low four bits)"}},
      {" cal dsp|r\n", {"cal dspr: stores e, then d"}},
      {" dn hinib|ble 5fh\n", {"bits 4 to 7"}},
      {" org 10h\n dn |$\n", {"10h where this statement begins"}},
      {"idle|: ka\n", {"No line names it"}},
  };
  for (const Case& c : kCases) {
    std::string text = HoverAt(c.source);
    for (const char* part : c.parts) {
      EXPECT_NE(text.find(part), std::string::npos)
          << c.source << "\n---\n" << text;
    }
  }
  // On a comment, only what its line stores.
  EXPECT_EQ(HoverAt(" ka ; a co|mment\n"), "Line 1 stores at 00h:\n  00h  0  code of ka");
  // Neither line stores anything, so there is nothing left to tell; the line above still gets a
  // hover on its comment because `ka` stores a nibble.
  EXPECT_EQ(HoverAt("; only a co|mment\n"), "");
  EXPECT_EQ(HoverAt("  |  \n"), "");
}

// A mnemonic's hover says where the labels of its operand may be defined,
// and only its own row's words.
TEST(QueriesTest, AMnemonicsHoverSaysWhereItsLabelsMayStand) {
  // An absent phrase is only a useful check while the hover still words it this way. Each of these
  // three is also expected by some row below, so a change of wording fails there instead of
  // passing unnoticed.
  const char* const kAbove = "Its labels must be defined above it.";
  const char* const kBelow = "It may name a label defined further down.";
  const char* const kItems = "Each item, parted from the next by a comma";
  struct Case {
    const char* source;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  const Case kCases[] = {
      {" ti|a 1\n", {kAbove, "The operand, n, is an immediate"}, {kBelow, kItems}},
      {" ci|y 1\n", {kAbove}, {kBelow, kItems}},
      {" or|g 1\n", {kAbove}, {kBelow, kItems}},
      {"x eq|u 1\n", {kAbove}, {kBelow, kItems}},
      {" d|s 1\n", {kAbove}, {kBelow, kItems}},
      {" d|n 1\n", {kBelow, kItems}, {kAbove, "The operand,"}},
      {" ju|mp 1\n", {kBelow}, {kAbove, kItems}},
      {" ca|l dspr\n", {"a subroutine name"}, {kAbove, kBelow, kItems}},
      {" k|a\n", {"ka: stores 1 nibble"}, {kAbove, kBelow, kItems, "operand"}},
  };
  for (const Case& c : kCases) {
    std::string text = HoverAt(c.source);
    for (const char* part : c.present) {
      EXPECT_NE(text.find(part), std::string::npos) << c.source << "\n---\n" << text;
    }
    for (const char* part : c.absent) {
      EXPECT_EQ(text.find(part), std::string::npos) << c.source << "\n---\n" << text;
    }
  }
}

TEST(QueriesTest, NavigationFindsEveryUse) {
  AtCursor c = Parse("loop: ka\n jump lo|op\n dn loop, loop+1\nloop: ao\n");
  const Analysis& a = c.analysis;
  std::optional<Span> definition = Definition(a, c.offset);
  ASSERT_TRUE(definition);
  EXPECT_EQ(*definition, (Span{0, 4}));

  std::vector<Span> uses = References(a, c.offset, false);
  ASSERT_EQ(uses.size(), 2u);  // loop+1 is a name of its own
  EXPECT_EQ(a.TextOf(uses[0]), "loop");
  EXPECT_EQ(a.LineNumberAt(uses[1].begin), 3);
  // With the definition: the first one, and the line that defines it again.
  EXPECT_EQ(References(a, c.offset, true).size(), 4u);

  std::vector<Highlight> marks = Highlights(a, c.offset);
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_TRUE(marks[0].write);
  EXPECT_FALSE(marks[1].write);
  EXPECT_TRUE(marks[3].write);

  // A mnemonic lights up wherever it stands, in any case.
  AtCursor m = Parse(" k|a\n KA\n ao\n");
  EXPECT_EQ(Highlights(m.analysis, m.offset).size(), 2u);
  EXPECT_FALSE(Definition(m.analysis, m.offset));
}

// Renames the label at the cursor and assembles the result.
struct Renamed {
  RenameResult result;
  std::string text;
};

// Applies the edits as a client would, so that a test can compare whole sources. A refused rename
// that carries no edits leaves the text as it was.
Renamed RenameAt(const std::string& source, const std::string& name) {
  AtCursor c = Parse(source);
  Renamed r{Rename(c.analysis, c.offset, name), c.analysis.text};
  std::vector<Edit> edits = r.result.edits;
  // The edits are applied from the end of the text to its start, because their spans refer to the
  // text before any change. Replacing `loop` by `top` at offset 0 first would move each later name
  // one byte to the left of its span.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& x, const Edit& y) { return x.span.begin > y.span.begin; });
  for (const Edit& e : edits) r.text.replace(e.span.begin, e.span.size(), e.text);
  return r;
}

TEST(QueriesTest, RenameChangesEveryUseAndNothingElse) {
  const std::string source =
      "loop: tia 1\n jump lo|op ; loop\n dn loop, loop+1\nloop: ao\nloop+1 ka\n";
  Renamed r = RenameAt(source, "top");
  ASSERT_TRUE(r.result.ok) << r.result.reason;
  EXPECT_EQ(r.text,
            "top: tia 1\n jump top ; loop\n dn top, loop+1\ntop: ao\nloop+1 ka\n");
  // The program stores what it stored; the messages are the same.
  Assembly before = AssembleInMemory(Parse(source).analysis.text, "t.asm");
  Assembly after = AssembleInMemory(r.text, "t.asm");
  EXPECT_EQ(after.messages, before.messages);
  EXPECT_EQ(after.dump, before.dump);

  struct Refusal {
    const char* source;
    const char* name;
    const char* reason;
  };
  // One character more than the 79 that the refusal mentions. It is a named string because
  // kRefusals keeps a pointer into it, so it must live as long as the table.
  const std::string too_long(80, 'x');
  const Refusal kRefusals[] = {
      {"loop: ka\n jump lo|op\n", "3x", "not a label name"},
      {"loop: ka\n jump lo|op\n", "a", "not a label name"},
      {"loop: ka\n jump lo|op\n", "two words", "not a label name"},
      {"loop: ka\n jump lo|op\n", "TIA", "mnemonic or directive"},
      {"loop: ka\n jump lo|op\n", "LoNibble", "nibble function"},
      {"loop: ka\nend: ao\n jump lo|op\n", "idle", ""},
      {"loop: ka\nidle: ao\n jump lo|op\n", "idle", "already, defined on line 2"},
      {"loop: ka\n jump lo|op\n jump idle\n", "idle", "named on line 3"},
      {"loop: ka\n jump lo|op\n", too_long.c_str(), "79 characters"},
      {" k|a\n", "x", "Only a label"},
      {" jump nowh|ere\n", "x", "not a defined label"},
  };
  for (const Refusal& refusal : kRefusals) {
    Renamed attempt = RenameAt(refusal.source, refusal.name);
    if (*refusal.reason == '\0') {
      EXPECT_TRUE(attempt.result.ok) << refusal.source;
      continue;
    }
    EXPECT_FALSE(attempt.result.ok) << refusal.source << " " << refusal.name;
    EXPECT_NE(attempt.result.reason.find(refusal.reason), std::string::npos)
        << attempt.result.reason;
  }
  AtCursor c = Parse(" k|a\n");
  EXPECT_FALSE(PrepareRename(c.analysis, c.offset).ok);
  c = Parse("lo|op: ka\n");
  RenameCheck check = PrepareRename(c.analysis, c.offset);
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(check.span, (Span{0, 4}));
}

// Keeps the items' labels in the order they were offered and drops their kinds, the replaced span
// and the `incomplete` mark.
std::vector<std::string> CompletionsAt(const std::string& source) {
  AtCursor c = Parse(source);
  std::vector<std::string> labels;
  for (const CompletionItem& item : Complete(c.analysis, c.offset).items) {
    labels.push_back(item.label);
  }
  return labels;
}

// An exact comparison, case included, so a table row must spell an item just as completion offers
// it.
bool Has(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

TEST(QueriesTest, CompletionFitsWhereTheCursorIs) {
  struct Case {
    const char* source;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  // Where labels are offered, the rows follow which ones the operand may use: `tia` needs its
  // value in the first pass, so `x` from above is offered and `y` from below is not, while `jump`
  // may name `later`. `inpt` must be missing after `cal`, because nibl refuses it there.
  const Case kCases[] = {
      {" t|\n", {"tia", "jump", "org", "end"}, {"dspr", "loop"}},
      {"loop: |\n", {"ka", "dn"}, {"loop"}},
      {"loop ju|\n", {"jump"}, {}},
      {" cal |\n", {"dspr", "dem+", "rsto"}, {"inpt", "tia"}},
      {"x equ 3\n tia |\ny equ 4\n", {"x", "hinibble", "lonibble"}, {"y", "tia"}},
      {" jump |\nlater: ka\n", {"later"}, {"tia"}},
      {" ka |\n", {}, {"tia", "later"}},
      {" tia 5 ; |\n", {}, {"tia"}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> items = CompletionsAt(c.source);
    for (const char* item : c.present) EXPECT_TRUE(Has(items, item)) << c.source << " " << item;
    for (const char* item : c.absent) EXPECT_FALSE(Has(items, item)) << c.source << " " << item;
  }
  // What the chosen item replaces: the name characters before the cursor,
  // `_` among them.
  const std::pair<const char*, const char*> kReplaced[] = {
      {" ti|\n", "ti"},
      {"my_lab: ka\n tia my_l|\n", "my_l"},
      {" tia _x|\n", "_x"},
      {" dn 1, a_b_c|\n", "a_b_c"},
      {" tia my_|lab\n", "my_"},
      {" tia |\n", ""},
  };
  for (const auto& [source, replaced] : kReplaced) {
    AtCursor c = Parse(source);
    Completions completions = Complete(c.analysis, c.offset);
    EXPECT_EQ(completions.replace.end, c.offset) << source;
    EXPECT_EQ(c.analysis.TextOf(completions.replace), replaced) << source;
  }
}

TEST(QueriesTest, SignatureOfTheLinesMnemonic) {
  AtCursor c = Parse(" tia |\n");
  std::optional<Signature> signature = SignatureAt(c.analysis, c.offset);
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->label, "tia n");
  // The two offsets count bytes within the label and not within the source: in "tia n" the operand
  // runs from 4 to 5.
  EXPECT_EQ(signature->label.substr(signature->parameter_begin,
                                    signature->parameter_end - signature->parameter_begin),
            "n");
  EXPECT_TRUE(signature->in_operand);
  c = Parse(" |ka\n");
  signature = SignatureAt(c.analysis, c.offset);
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->label, "ka");
  EXPECT_EQ(signature->parameter_end, 0u);
  c = Parse("; no statement|\n");
  EXPECT_FALSE(SignatureAt(c.analysis, c.offset));
}

TEST(QueriesTest, SymbolsAndHintsOfEveryLabelAndLine) {
  Analysis a = Analyze("n equ 5\nloop: tia n\n jump loop\n", "t.asm", false);
  std::vector<Symbol> symbols = Symbols(a);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].name, "n");
  EXPECT_EQ(symbols[0].detail, "equ 5 (05h)");
  EXPECT_EQ(symbols[1].detail, "address 00h");
  EXPECT_EQ(a.TextOf(symbols[1].span), "loop: tia n");

  std::vector<LineHintAt> hints =
      LineHints(a, {0, static_cast<uint32_t>(a.text.size())});
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0].line, 2);
  EXPECT_EQ(hints[0].text, "00:8 5");
  EXPECT_EQ(hints[1].text, "02:f 0 0");
  EXPECT_EQ(hints[1].offset, a.lines[2].text.end);
  // A range of the last line alone.
  EXPECT_EQ(LineHints(a, a.lines[2].text).size(), 1u);
}

// Whatever the offset, on any sample: an answer or none, never a crash,
// and every span inside the text.
TEST(QueriesTest, EveryOffsetOfEverySample) {
  for (const test::Sample& sample : test::SampleSources(NIBL_SOURCE_DIR)) {
    SCOPED_TRACE(sample.name);
    Analysis a = Analyze(sample.bytes, sample.name, false);
    uint32_t size = static_cast<uint32_t>(a.text.size());
    // About 300 offsets are tried on a large sample: 3000 bytes give a step of 10. Below 300 bytes
    // the division gives 0, which would keep the loop from ever advancing, hence the lower bound
    // of 1.
    uint32_t step = std::max<uint32_t>(1, size / 300);
    // The bound is one past the end on purpose: with a step of 1 the queries are also asked at
    // size + 1, which they must take as the end.
    for (uint32_t offset = 0; offset <= size + 1; offset += step) {
      if (auto hover = Hover(a, offset)) {
        EXPECT_LE(hover->span.end, size);
      }
      for (Span s : References(a, offset, true)) EXPECT_LE(s.end, size);
      Completions c = Complete(a, offset);
      EXPECT_LE(c.replace.begin, c.replace.end);
      EXPECT_LE(c.replace.end, size);
      // The results of these two calls are dropped; the check is that they return at all.
      SignatureAt(a, offset);
      Highlights(a, offset);
    }
  }
}

}  // namespace
}  // namespace nibl
