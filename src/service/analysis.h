// The language service's one analysis of a document: the same two passes
// that the command line runs, over the text in memory, watched. Every
// feature an editor asks for (diagnostics, hover, navigation, completion,
// listing hints, formatting) is answered from what one run left here.
#ifndef NIBL_SERVICE_ANALYSIS_H_
#define NIBL_SERVICE_ANALYSIS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/instructions.h"
#include "driver/driver.h"
#include "object/object.h"
#include "source/observer.h"

namespace nibl {

// A place in the document: byte offsets, the end excluded.
struct Span {
  uint32_t begin = 0;
  uint32_t end = 0;

  bool operator==(const Span&) const = default;
  uint32_t size() const { return end - begin; }
  // True when the offset is inside, or right after the end: a cursor that
  // stands just past a word is still on it.
  bool Touches(uint32_t offset) const {
    return begin <= offset && offset <= end;
  }
};

// A change to the text: the span's bytes become `text`.
struct Edit {
  Span span;
  std::string text;
};

// A change that an explanation names and that mends what it explains:
// "Write `tia`". Its edits apply to the analysed text, in any order.
struct Fix {
  std::string title;
  std::vector<Edit> edits;
};

// Another place that an explanation speaks of, with a few words on it: the
// first definition of a label defined again, the label meant.
struct Related {
  Span span;
  std::string message;
};

// A token of the document, as pass 1 read it. Lines after the one that
// ends the source, and the rest of a line after its error, hold none; a
// comment is a token of its own.
struct Token {
  Span span;
  uint16_t code;  // the scanner's: TOKEN_NAME, TOKEN_NUMBER, a character...
  TokenKind kind;
};

// One nibble of a listed line: what the listing shows, and why it is there.
struct Nibble {
  uint8_t value;
  NibbleRole role;
};

// One line of the document. A source has as many of these as lines, so
// it is kept small.
struct Line {
  static constexpr uint8_t kNoRow = 0xFF;

  int32_t number = 0;  // from 1
  Span text;           // the line without its line end
  // The location counter as its statement began, in the last pass that
  // read the line; -1 when no pass read it (after the end of the source).
  int32_t address = -1;
  // Its operand's value in the last pass, for a statement whose operand
  // parser accepted one (every row but dn's).
  int32_t operand = 0;
  // Pass 2 listed it: its `count` nibbles from `first_nibble` are the ones
  // the listing shows. After a pass-1 failure no line is listed, and only
  // the addresses that pass 1 computed are known.
  uint32_t first_nibble = 0;
  // Its tokens, `token_count` of them from `first_token` in `tokens`.
  uint32_t first_token = 0;
  uint32_t token_count = 0;
  int32_t diagnostic = -1;  // its line error in `diagnostics`, or -1
  // The nibbles its statement stored in the last pass that read the line,
  // when it reached its listing there; 0 for a line with an error.
  int16_t count = 0;
  int8_t pass = 0;  // the last pass that read it, 0 for none
  bool listed = false;
  bool has_operand = false;
  uint8_t row = kNoRow;  // its instruction's row, when the statement got that far

  // Its mnemonic or directive, or null.
  const Instruction* instruction() const {
    return row == kNoRow ? nullptr : &InstructionTable[row];
  }
};

// A line error, with everything its explanation was made of.
struct Diagnostic {
  int32_t line = 0;
  int32_t pass = 0;
  int code = 0;
  // The token where the error was found: the first one the statement could
  // not take, the operand that was refused, or an empty span where the
  // line ended too early.
  Span span;
  // Exactly the line the command line prints, without its line end.
  std::string message;
  // A sentence or two in plain words that names the token, with a close
  // match where there is one.
  std::string explanation;
  // The places the explanation speaks of, and the changes it names.
  std::vector<Related> related;
  std::vector<Fix> fixes;

  // What the error was found at: the scanner's code of the token there
  // (TOKEN_EOL where the line ended, TOKEN_EOF where the input did), its
  // part, the value of a refused operand, the line's instruction and label.
  int32_t token_code = 0;
  int32_t previous_code = 0;  // of the token before it on the line, or 0
  TokenKind kind = TokenKind::kOther;
  int32_t address = 0;  // where the statement began
  bool has_value = false;
  int32_t value = 0;
  const Instruction* instruction = nullptr;
  Span label;
};

// A label of the document: where pass 1 defined it, its value after the
// last pass, and every token that names it.
struct LabelInfo {
  Span definition;  // its name is the first 79 characters there
  int32_t line = 0;
  int32_t value = 0;
  bool by_equ = false;  // equ gave it its value
  // Its references, then the other lines that define the same name (each
  // a line error): token indices in Analysis::label_tokens.
  uint32_t first_reference = 0;
  uint32_t reference_count = 0;
  uint32_t redefinition_count = 0;
};

struct Analysis {
  std::string text;
  std::string name;  // the source name the messages give
  // Everything the command line would print and write for the text: its
  // listing only when asked for, its messages, its status and files.
  Assembly assembly;
  // Pass 2's image; pass 1's where that pass failed.
  std::array<uint8_t, OBJECT_SIZE> image{};
  std::vector<Token> tokens;  // in the order of the text
  std::vector<Line> lines;    // every line of the text, the last one too
  std::vector<Nibble> nibbles;
  std::vector<Diagnostic> diagnostics;  // in the order they were reported
  std::vector<LabelInfo> labels;        // in the order pass 1 defined them
  std::vector<uint32_t> label_tokens;   // see LabelInfo
  std::vector<uint32_t> label_slots;     // FindLabel's hash table

  // When pass 1 found errors, the command line stops there, and so the
  // run above knows no listing and nothing that pass 2 would find. The
  // provisional run assembles the same text with each line that failed
  // in pass 1 reduced to its label (ProvisionalText), so that what the
  // rest of the source holds is known before those lines are mended.
  // Its offsets are the text's own. Null when pass 1 found nothing.
  std::shared_ptr<const Analysis> provisional;
  // The lines that failed in pass 1, in order: what the provisional run
  // waits for.
  std::vector<int32_t> blocking_lines;

  // The token whose span touches the offset; where two do, the later one
  // unless only the earlier is a name or number. Null where there is none.
  const Token* TokenAt(uint32_t offset) const;
  // The line that holds the offset; an offset at or past the end is on the
  // last line.
  const Line& LineAt(uint32_t offset) const;
  // The label of exactly this name, case included, or null.
  const LabelInfo* FindLabel(std::string_view name) const;
  // The label a token defines or names, or null.
  const LabelInfo* LabelOf(const Token& token) const;
  // The line of a token or any offset in it.
  int32_t LineNumberAt(uint32_t offset) const { return LineAt(offset).number; }
  std::string_view TextOf(Span span) const {
    return std::string_view(text).substr(span.begin, span.size());
  }
  // A label's name, as the label table keeps it.
  std::string_view NameOf(const LabelInfo& label) const;
  // The tokens that name a label, and those that define it again.
  const uint32_t* ReferencesOf(const LabelInfo& label) const {
    return label_tokens.data() + label.first_reference;
  }
  const uint32_t* RedefinitionsOf(const LabelInfo& label) const {
    return ReferencesOf(label) + label.reference_count;
  }
};

// Analyzes the text as `nibl -ds NAME` would assemble a file of that name.
// It resets every module first. `keep_listing` keeps the listing text in
// the assembly, which the page shows and an editor does not need.
Analysis Analyze(std::string text, std::string name, bool keep_listing);

// The text of the provisional run: each line that failed in pass 1 keeps
// the label that pass 1 defined on it, with its colon, and every other
// byte of it becomes a blank, so that every offset stays where it was.
// The text itself when pass 1 found nothing.
std::string ProvisionalText(const Analysis& analysis);

// Writes the listing's lines for one source line without the source text:
// the address and nibbles as the listing shows them, continuation lines
// joined by a space ("09:1 2 3 4 5"); empty for a line that stores nothing.
// After a pass-1 failure, the address alone ("09:").
std::string LineHint(const Analysis& analysis, const Line& line);

}  // namespace nibl

#endif  // NIBL_SERVICE_ANALYSIS_H_
