// What an editor asks of a document, answered from its one analysis.
// Offsets are byte offsets into the analysis's text; an offset past the
// end is taken as the end.
#ifndef NIBL_SERVICE_QUERIES_H_
#define NIBL_SERVICE_QUERIES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/analysis.h"
#include "service/explain.h"

namespace nibl {

// Hover: plain text in short lines, and the span it is about. Empty where
// the offset is on nothing worth telling (a blank, a comment).
struct HoverText {
  Span span;
  std::string text;
};
std::optional<HoverText> Hover(const Analysis& analysis, uint32_t offset);

// The definition of the label at the offset (its name or a reference).
std::optional<Span> Definition(const Analysis& analysis, uint32_t offset);

// Every token that names the label at the offset, in the order of the
// text; its definition first only when asked for.
std::vector<Span> References(const Analysis& analysis, uint32_t offset,
                             bool with_definition);

// The label's definition (written) and references (read), or the other
// uses of the mnemonic, directive or subroutine name at the offset.
struct Highlight {
  Span span;
  bool write;
};
std::vector<Highlight> Highlights(const Analysis& analysis, uint32_t offset);

// Renaming a label. PrepareRename gives the name's span, or the reason
// nothing at the offset can be renamed; Rename gives the edits, or why the
// new name cannot be taken.
struct RenameCheck {
  bool ok = false;
  Span span;           // the name at the offset, when ok
  std::string reason;  // why not, otherwise
};
RenameCheck PrepareRename(const Analysis& analysis, uint32_t offset);
struct RenameResult {
  bool ok = false;
  std::vector<Edit> edits;
  std::string reason;
};
RenameResult Rename(const Analysis& analysis, uint32_t offset,
                    std::string_view new_name);

// The labels, each with its value.
struct Symbol {
  std::string name;
  std::string detail;  // "address 0ah" or "equ 5 (05h)"
  Span span;           // its line
  Span selection;      // its name
  bool by_equ;
};
std::vector<Symbol> Symbols(const Analysis& analysis);

// Completion at the offset: what may be written there and begins with the
// word being typed, and the span the chosen item replaces (that word,
// possibly empty). Mnemonics, directives and subroutine names match it in
// any case, as the language reads them; labels too, though the language
// tells their cases apart, so that `loop` still offers `Loop` (those of
// the same case come first). At most kMaxCompletions items: where there
// were more, `incomplete` says so, and a client asks again as the word
// grows.
struct CompletionItem {
  enum Kind { kMnemonic, kDirective, kSubroutine, kLabel, kFunction };
  std::string label;
  Kind kind;
  std::string detail;
  std::string documentation;
};
inline constexpr size_t kMaxCompletions = 200;
struct Completions {
  Span replace;
  std::vector<CompletionItem> items;
  bool incomplete = false;
};
Completions Complete(const Analysis& analysis, uint32_t offset);

// The operand form of the line's mnemonic or directive, where the offset
// is in its operand: from just after the blank that follows the mnemonic
// to the end of the operand, never in the comment, and never for a row
// that takes no operand. Elsewhere on the line a client shows the hover
// instead, which some prefer to it.
struct Signature {
  std::string label;          // "tia n"
  std::string documentation;  // what it stores
  // The operand's place in `label`, as byte offsets.
  uint32_t parameter_begin = 0;
  uint32_t parameter_end = 0;
};
std::optional<Signature> SignatureAt(const Analysis& analysis,
                                     uint32_t offset);

// The hint shown beside each line that a listing would show nibbles or an
// address for: LineHint of the line, at the line's end. Where pass 1
// failed, the provisional run's hint, marked "(provisional)", beside each
// line but the faulty ones.
struct LineHintAt {
  int32_t line;
  uint32_t offset;  // the end of the line's text
  std::string text;
};
std::vector<LineHintAt> LineHints(const Analysis& analysis, Span range);

}  // namespace nibl

#endif  // NIBL_SERVICE_QUERIES_H_
