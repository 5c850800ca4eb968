/*
 * Answers an editor's questions about one analyzed source: what stands under the cursor, where a
 * label is defined and used, how to rename it, what could be typed next and what a line stores.
 * The position queries clamp a byte offset to the text, find the line and token there and follow
 * the token to its label or instruction row. The Analysis is read and not changed, so the queries
 * keep no state between them and may run in any order. Rename asks PrepareRename first. Label
 * queries gather their places through UsesOf, which leaves out the first definition, and sort them
 * by position. Where pass 1 failed, hover and line hints turn to the provisional run.
 */
#include "service/queries.h"

#include <algorithm>
#include <cstdio>

#include "expr/expr.h"
#include "object/object.h"
#include "service/findings.h"
#include "source/errors.h"
#include "source/source.h"

namespace nibl {
namespace {

// The result may equal the size of the text: that is the cursor after the last byte, a position
// and not a readable index.
uint32_t Clamp(const Analysis& a, uint32_t offset) {
  return std::min<uint32_t>(offset, static_cast<uint32_t>(a.text.size()));
}

// The mask keeps the index within the sixteen digits for any int: 18 gives 2 and -1 gives f.
char Digit(int value) { return "0123456789abcdef"[value & 15]; }

// Bits come out lowest first and each goes in front of those before it: 5 grows as 1, 01, 101 and
// returns 101b. Zero needs its own case because the loop would not run at all.
std::string Binary(int32_t value) {
  if (value == 0) return "0b";
  std::string bits;
  // Shifted as unsigned, so that zeros come in from the left and a negative value ends the loop
  // too: -1 gives 32 ones.
  for (uint32_t v = static_cast<uint32_t>(value); v != 0; v >>= 1) {
    bits.insert(bits.begin(), (v & 1) ? '1' : '0');
  }
  return bits + "b";
}

// The tokens of a line, as pass 1 read them.
const Token* TokensOf(const Analysis& a, const Line& line) {
  // A line without tokens has nothing to read here, so callers bound their reads by token_count.
  return a.tokens.data() + line.first_token;
}

// Null when the word is not in the instruction table; callers test for it.
const Instruction* RowOf(const Analysis& a, const Token& token) {
  return FindInstruction(a.TextOf(token.span));
}

// The index is also the nibble that stands for the name, as RoleText reads it back. CalNames ends
// with a null entry, and -1 means that no name matched.
int32_t SubroutineIndex(std::string_view name) {
  for (int32_t i = 0; CalNames[i] != nullptr; ++i) {
    if (EqualsIgnoringCase(name, CalNames[i])) return i;
  }
  return -1;
}

// `i` counts from the line's first nibble. `a` must be the run that `line` belongs to, since
// first_nibble points into that run's own array.
std::string RoleText(const Analysis& a, const Line& line, int32_t i) {
  const Nibble& nibble = a.nibbles[line.first_nibble + i];
  switch (nibble.role) {
    case NibbleRole::kCode:
      return std::string("code of ") + line.instruction()->name;
    case NibbleRole::kOperand:
      return "operand";
    case NibbleRole::kSubroutine: {
      int index = nibble.value & 15;
      return std::string("subroutine ") + CalNames[index];
    }
    case NibbleRole::kAddressHigh:
    case NibbleRole::kAddressLow: {
      // Both halves stand side by side, high nibble first.
      int32_t high = nibble.role == NibbleRole::kAddressHigh ? i : i - 1;
      // Nibbles 0 and 2 make 0 * 16 + 2, address 02h, whichever of the two is being described.
      int32_t address = (a.nibbles[line.first_nibble + high].value & 15) * 16 +
                        (a.nibbles[line.first_nibble + high + 1].value & 15);
      return "address " + HexAddress(address) +
             (nibble.role == NibbleRole::kAddressHigh ? ", high nibble"
                                                      : ", low nibble");
    }
    case NibbleRole::kData:
      return "data";
  }
  return {};
}

// "Line 5 stores at 06h: f code of jump, 0 address 02h, high nibble, ..."
// A line that pass 1 accepted in a run that failed there tells what the
// provisional run stored, and says so.
std::string DescribeLine(const Analysis& a, const Line& line) {
  // Text, line and nibbles must come from the same run, so `from` and `at` change together. The
  // line number printed comes from `line`, which is the same in both.
  const Analysis* from = &a;
  const Line* at = &line;
  std::string note;
  // A line with its own diagnostic is kept out of this, so no provisional nibbles are shown for
  // it.
  if (!line.listed && a.provisional != nullptr && line.diagnostic < 0) {
    from = a.provisional.get();
    // Line numbers start at 1, the array at 0.
    at = &from->lines[static_cast<size_t>(line.number) - 1];
    note = " " + ProvisionalNote(a);
  }
  // Lines that store nothing give an empty text, which Hover takes as nothing to add.
  if (!at->listed || at->count == 0) return {};
  std::string text = "Line " + std::to_string(line.number) + " stores at " +
                     HexAddress(at->address) + note + ":";
  for (int32_t i = 0; i < at->count; ++i) {
    text += "\n  ";
    text += HexAddress(at->address + i);
    text += "  ";
    text += Digit(from->nibbles[at->first_nibble + i].value);
    text += "  ";
    text += RoleText(*from, *at, i);
  }
  return text;
}

// An equ value may be negative and then has no address form, so the hexadecimal part is left off;
// a label set by its place shows its address first and the decimal value after it.
std::string DescribeLabel(const Analysis& a, const LabelInfo& label) {
  std::string name(a.NameOf(label));
  std::string text = "`" + name + "` ";
  if (label.by_equ) {
    text += "= " + std::to_string(label.value);
    if (label.value >= 0) text += " (" + HexAddress(label.value) + ")";
  } else {
    text += "is the address " + HexAddress(label.value) + " (" +
            std::to_string(label.value) + ")";
  }
  text += ", defined on line " + std::to_string(label.line) + ".";
  if (label.reference_count == 0) text += " No line names it.";
  return text;
}

// For 18 the text gives the decimal, hexadecimal and binary forms (10010b), then the nibble 2,
// with the remark that these are its low four bits. Up to 15 the nibble is the value itself and
// the remark is left off.
std::string DescribeNumber(std::string_view text) {
  int32_t value;
  if (!ReadsAsNumber(text, &value)) {
    return "`" + std::string(text.substr(0, 24)) + "` is not a number nibl reads.";
  }
  std::string out = std::to_string(value) + " = ";
  out += HexNumber(static_cast<uint32_t>(value));
  out += " = " + Binary(value);
  out += "\nAs a nibble it becomes ";
  out += Digit(value);
  out += value > 15 ? " (its low four bits)." : ".";
  return out;
}

// Kept in the order hinibble, lonibble: DescribeToken and Complete pick the text by position.
const char* kNibbleFunctionText[] = {
    "hinibble x: bits 4 to 7 of x, from 0 to 15. It takes the whole rest of "
    "the sum as x: put it in parentheses to add to it.",
    "lonibble x: bits 0 to 3 of x, from 0 to 15. It takes the whole rest of "
    "the sum as x: put it in parentheses to add to it.",
};

// An empty result means that the token has nothing to tell, as with a comma or a parenthesis;
// Hover then shows what the line stores, if anything.
std::string DescribeToken(const Analysis& a, const Token& token,
                          const Line& line) {
  std::string_view text = a.TextOf(token.span);
  switch (token.kind) {
    case TokenKind::kMnemonic:
    case TokenKind::kDirective:
      // The table row is looked up again from the word, since the token holds its kind and span
      // but the text is built from the row.
      if (const Instruction* row = RowOf(a, token)) return DescribeInstruction(*row);
      return {};
    case TokenKind::kLabelDefinition:
    case TokenKind::kLabelReference:
      if (const LabelInfo* label = a.LabelOf(token)) return DescribeLabel(a, *label);
      return "`" + std::string(text.substr(0, 24)) + "` is not a defined label.";
    case TokenKind::kSubroutine: {
      int32_t index = SubroutineIndex(text);
      if (index >= 0) return DescribeSubroutine(index);
      return "`" + std::string(text.substr(0, 24)) +
             "` is not a subroutine name that `cal` knows.";
    }
    case TokenKind::kNibbleFunction:
      return kNibbleFunctionText[EqualsIgnoringCase(text, HINIBBLE) ? 0 : 1];
    case TokenKind::kNumber:
      return DescribeNumber(text);
    case TokenKind::kLocation:
      // A negative address marks a line that was given none, so no number is shown.
      if (line.address < 0) return "$: the location counter.";
      return "$: the location counter, " + HexAddress(line.address) +
             " where this statement begins (in dn, each item's own address).";
    default:
      return {};
  }
}

// Null both where no token stands and where the token belongs to no defined label; callers treat
// the two alike.
const LabelInfo* LabelAtOffset(const Analysis& a, uint32_t offset) {
  const Token* token = a.TokenAt(Clamp(a, offset));
  return token != nullptr ? a.LabelOf(*token) : nullptr;
}

// Returns indexes into a.tokens, references first and then redefinitions, so callers that need
// text order must sort. The label's first definition is not among them even when
// `with_definitions` is set: callers add label.definition themselves, and would list it twice if
// it were added here.
std::vector<uint32_t> UsesOf(const Analysis& a, const LabelInfo& label,
                             bool with_definitions) {
  std::vector<uint32_t> uses(a.ReferencesOf(label),
                             a.ReferencesOf(label) + label.reference_count);
  if (with_definitions) {
    uses.insert(uses.end(), a.RedefinitionsOf(label),
                a.RedefinitionsOf(label) + label.redefinition_count);
  }
  return uses;
}

// The signs belong to names, so x+1 is one word to complete and not a sum. Whether a word may
// start with the character is not asked here.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

}  // namespace

// The span is the token's where one is under the cursor, otherwise the whole line, as in a blank
// or a comment. Token text and stored nibbles are joined by an empty line when both exist; with
// neither there is no hover.
std::optional<HoverText> Hover(const Analysis& a, uint32_t offset) {
  offset = Clamp(a, offset);
  const Line& line = a.LineAt(offset);
  const Token* token = a.TokenAt(offset);
  std::string text;
  Span span = line.text;
  if (token != nullptr && token->kind != TokenKind::kComment) {
    text = DescribeToken(a, *token, line);
    span = token->span;
  }
  std::string stored = DescribeLine(a, line);
  if (!stored.empty()) {
    if (!text.empty()) text += "\n\n";
    text += stored;
  }
  if (text.empty()) return std::nullopt;
  return HoverText{span, text};
}

// From a redefinition that belongs to the label, this still leads to the first definition.
std::optional<Span> Definition(const Analysis& a, uint32_t offset) {
  const LabelInfo* label = LabelAtOffset(a, offset);
  if (label == nullptr) return std::nullopt;
  return label->definition;
}

// Asking for the definition brings the redefinitions as well: UsesOf adds those, and the first
// definition is added after it. The sort then puts all of them in text order.
std::vector<Span> References(const Analysis& a, uint32_t offset,
                             bool with_definition) {
  std::vector<Span> spans;
  const LabelInfo* label = LabelAtOffset(a, offset);
  if (label == nullptr) return spans;
  for (uint32_t index : UsesOf(a, *label, with_definition)) {
    spans.push_back(a.tokens[index].span);
  }
  if (with_definition) spans.push_back(label->definition);
  std::sort(spans.begin(), spans.end(),
            [](Span x, Span y) { return x.begin < y.begin; });
  return spans;
}

// Labels are followed through their recorded uses, statement words and function names by comparing
// text. Other tokens, such as numbers and comments, give an empty list.
std::vector<Highlight> Highlights(const Analysis& a, uint32_t offset) {
  std::vector<Highlight> out;
  const Token* token = a.TokenAt(Clamp(a, offset));
  if (token == nullptr) return out;
  if (const LabelInfo* label = a.LabelOf(*token)) {
    // True marks a definition. Redefinitions come through UsesOf and are marked by their token
    // kind below.
    out.push_back({label->definition, true});
    for (uint32_t index : UsesOf(a, *label, true)) {
      out.push_back({a.tokens[index].span,
                     a.tokens[index].kind == TokenKind::kLabelDefinition});
    }
  } else if (token->kind == TokenKind::kMnemonic ||
             token->kind == TokenKind::kDirective ||
             token->kind == TokenKind::kSubroutine ||
             token->kind == TokenKind::kNibbleFunction) {
    // The same word elsewhere, in any case, as the language compares it.
    std::string folded(a.TextOf(token->span));
    for (char& c : folded) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    for (const Token& other : a.tokens) {
      // The kind must match too, so a word used as a mnemonic does not light up the same letters
      // used as a label.
      if (other.kind == token->kind &&
          EqualsIgnoringCase(a.TextOf(other.span), folded)) {
        out.push_back({other.span, false});
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const Highlight& x, const Highlight& y) {
    return x.span.begin < y.span.begin;
  });
  return out;
}

// `reason` is filled where the rename is refused, `span` where it is allowed. Rename relies on an
// allowed result meaning that LabelAtOffset finds a label at the same offset.
RenameCheck PrepareRename(const Analysis& a, uint32_t offset) {
  RenameCheck check;
  const Token* token = a.TokenAt(Clamp(a, offset));
  if (token == nullptr || (token->kind != TokenKind::kLabelDefinition &&
                           token->kind != TokenKind::kLabelReference)) {
    check.reason = "Only a label can be renamed.";
    return check;
  }
  if (a.LabelOf(*token) == nullptr) {
    check.reason = "`" + std::string(a.TextOf(token->span).substr(0, 24)) +
                   "` is not a defined label.";
    return check;
  }
  check.ok = true;
  check.span = token->span;
  return check;
}

// The checks run from the form of the name to its clashes with the program, and the first that
// fails gives the reason. Edits are made after all have passed, so a refused rename carries none.
RenameResult Rename(const Analysis& a, uint32_t offset,
                    std::string_view new_name) {
  RenameResult result;
  RenameCheck check = PrepareRename(a, offset);
  if (!check.ok) {
    result.reason = check.reason;
    return result;
  }
  const LabelInfo* label = LabelAtOffset(a, offset);
  // Messages quote at most the first 24 bytes; the checks see the whole name.
  std::string quoted = "`" + std::string(new_name.substr(0, 24)) + "`";
  if (new_name.size() > static_cast<size_t>(MAX_NAME_LENGTH)) {
    result.reason = "A label name keeps 79 characters; " + quoted +
                    " is longer.";
    return result;
  }
  if (!ReadsAsOneName(new_name)) {
    result.reason = quoted + " is not a label name: a name begins with a "
                    "letter or _ and goes on with letters, digits, _, + and "
                    "-; a single letter from a to f is a number.";
    return result;
  }
  if (FindInstruction(new_name) != nullptr) {
    result.reason = quoted + " is a mnemonic or directive, which a line "
                    "would take as its statement.";
    return result;
  }
  if (EqualsIgnoringCase(new_name, HINIBBLE) ||
      EqualsIgnoringCase(new_name, LONIBBLE)) {
    result.reason = quoted + " names a nibble function wherever an operand "
                    "names it.";
    return result;
  }
  // Must come before FindLabel, which would find this very label and refuse the name as taken. The
  // unchanged name succeeds without edits.
  if (new_name == a.NameOf(*label)) return {true, {}, {}};
  if (const LabelInfo* taken = a.FindLabel(new_name)) {
    result.reason = quoted + " is a label already, defined on line " +
                    std::to_string(taken->line) + ".";
    return result;
  }
  // A name that a line uses without defining it would come to mean this
  // label: the program would change.
  for (const Token& token : a.tokens) {
    // FindLabel found no such label, so a reference that matches here is an undefined one. It is
    // compared by as many characters as a name keeps, so a longer word in the source counts by its
    // beginning.
    if (token.kind == TokenKind::kLabelReference &&
        a.TextOf(token.span).substr(0, MAX_NAME_LENGTH) == new_name) {
      result.reason = quoted + " is named on line " +
                      std::to_string(a.LineNumberAt(token.span.begin)) +
                      ", where it is not defined; renaming to it would "
                      "change that line.";
      return result;
    }
  }
  result.ok = true;
  // The first definition is added apart because UsesOf leaves it out; redefinitions are renamed
  // with the references.
  result.edits.push_back({label->definition, std::string(new_name)});
  for (uint32_t index : UsesOf(a, *label, true)) {
    result.edits.push_back({a.tokens[index].span, std::string(new_name)});
  }
  std::sort(result.edits.begin(), result.edits.end(),
            [](const Edit& x, const Edit& y) { return x.span.begin < y.span.begin; });
  return result;
}

// Symbols keep the order of a.labels. `span` is the whole defining line and `selection` the name
// within it.
std::vector<Symbol> Symbols(const Analysis& a) {
  std::vector<Symbol> symbols;
  symbols.reserve(a.labels.size());
  for (const LabelInfo& label : a.labels) {
    Symbol symbol;
    symbol.name = std::string(a.NameOf(label));
    if (label.by_equ) {
      symbol.detail = "equ " + std::to_string(label.value);
      if (label.value >= 0) symbol.detail += " (" + HexAddress(label.value) + ")";
    } else {
      symbol.detail = "address " + HexAddress(label.value);
    }
    symbol.span = a.lines[static_cast<size_t>(label.line) - 1].text;
    symbol.selection = label.definition;
    symbol.by_equ = label.by_equ;
    symbols.push_back(std::move(symbol));
  }
  return symbols;
}

// Finds the word before the cursor, then decides from the tokens in front of it whether a
// statement, a subroutine name or an operand belongs there. Each of these branches returns its own
// list.
Completions Complete(const Analysis& a, uint32_t offset) {
  offset = Clamp(a, offset);
  Completions out;
  const Line& line = a.LineAt(offset);
  // The word being typed: the name characters just before the cursor.
  uint32_t begin = offset;
  while (begin > line.text.begin && IsNameChar(a.text[begin - 1])) --begin;
  // Text after the cursor is kept: with the cursor after "lo" in "loop", just those two characters
  // are replaced.
  out.replace = {begin, offset};
  const std::string_view typed = a.TextOf(out.replace);
  std::string folded(typed);
  for (char& c : folded) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  // An empty word matches every name, so a cursor after a blank gets the full choice.
  auto matches = [&folded](std::string_view name) {
    return name.size() >= folded.size() &&
           EqualsIgnoringCase(name.substr(0, folded.size()), folded);
  };
  // What comes before it on the line, as the passes took it.
  const Token* tokens = TokensOf(a, line);
  std::vector<const Token*> before;
  for (uint32_t i = 0; i < line.token_count; ++i) {
    const Token& token = tokens[i];
    if (token.kind == TokenKind::kComment) {
      // Directly in front of the semicolon the cursor is still in the code, hence the strict
      // comparison.
      if (offset > token.span.begin) return out;  // in a comment
      continue;
    }
    // The word being typed starts at `begin` and so does not count among the tokens before itself.
    if (token.span.begin < begin) before.push_back(&token);
  }
  auto add_rows = [&](int from, int to, CompletionItem::Kind kind) {
    for (int i = from; i < to; ++i) {
      const Instruction& row = InstructionTable[i];
      if (!matches(row.name)) continue;
      out.items.push_back({row.name, kind, OperandForm(row), DescribeInstruction(row)});
    }
  };
  // A statement may begin on an empty line, after a label, or after a label and its colon; with
  // anything more in front, the cursor is past the mnemonic's place.
  bool statement_start =
      before.empty() ||
      (before[0]->kind == TokenKind::kLabelDefinition &&
       (before.size() == 1 ||
        (before.size() == 2 && before[1]->code == ':')));
  if (statement_start) {
    // Relies on the table's order: the first 16 rows are offered as mnemonics, the rest as
    // directives. A row added or moved across that border changes its kind here.
    add_rows(0, 16, CompletionItem::kMnemonic);
    add_rows(16, INSTRUCTION_COUNT, CompletionItem::kDirective);
    return out;
  }
  const Token* mnemonic = nullptr;
  for (const Token* token : before) {
    if (token->kind == TokenKind::kMnemonic || token->kind == TokenKind::kDirective) {
      mnemonic = token;
    }
  }
  if (mnemonic == nullptr) return out;
  const Instruction* row = RowOf(a, *mnemonic);
  if (row == nullptr) return out;
  if (std::string_view(row->name) == "cal") {
    // `cal` takes a single name, so once another token follows it there is nothing left to offer.
    if (before.back() != mnemonic) return out;
    for (int32_t i = 0; CalNames[i] != nullptr; ++i) {
      // The index must keep counting over entries passed by, because it is also the digit shown
      // for the subroutine.
      if (i == CAL_REFUSED || !matches(CalNames[i])) continue;
      out.items.push_back({CalNames[i], CompletionItem::kSubroutine,
                           "subroutine " + std::string(1, Digit(i)),
                           DescribeSubroutine(i)});
    }
    return out;
  }
  // `dn` is tested by name, so it counts as taking an operand whatever its parser1 holds.
  bool takes_operand = row->parser1 != nullptr || std::string_view(row->name) == "dn";
  if (!takes_operand) return out;
  struct Function {
    std::string_view name;
    const char* detail;
    const char* text;
  };
  const Function functions[] = {{HINIBBLE, "bits 4 to 7", kNibbleFunctionText[0]},
                                {LONIBBLE, "bits 0 to 3", kNibbleFunctionText[1]}};
  size_t room = kMaxCompletions;
  // Places for the matching functions are set aside first, so labels cannot crowd them out: with
  // nothing typed both match and labels get two places fewer.
  for (const Function& f : functions) room -= matches(f.name) ? 1 : 0;
  // Operands that must be known where they stand take labels from above.
  // One pass over the labels, and items made only for those kept: those
  // of the typed word's case first, then the others.
  bool forward = std::string_view(row->name) == "jump" ||
                 std::string_view(row->name) == "dn";
  std::vector<const LabelInfo*> same_case, other_case;
  for (const LabelInfo& label : a.labels) {
    // A label on the current line passes this test; the first one further down ends the search.
    if (!forward && label.line > line.number) break;  // they come in line order
    std::string_view name = a.NameOf(label);
    if (!matches(name)) continue;
    // With "Lo" typed, Loop goes to the first list and loop to the second.
    if (name.substr(0, typed.size()) == typed) {
      if (same_case.size() == room) {
        out.incomplete = true;
        break;  // nothing further could take a place
      }
      same_case.push_back(&label);
    } else if (same_case.size() + other_case.size() < room) {
      // Taken for now: a label of the typed case found later may still push it out.
      other_case.push_back(&label);
    } else {
      out.incomplete = true;
    }
  }
  // With room for 3, two labels of each case make 4, so the second list is cut to 3 - 2 = 1. The
  // first list cannot exceed `room`, so the difference is not negative.
  if (same_case.size() + other_case.size() > room) {
    out.incomplete = true;
    other_case.resize(room - same_case.size());
  }
  for (const std::vector<const LabelInfo*>* bucket : {&same_case, &other_case}) {
    for (const LabelInfo* label : *bucket) {
      std::string detail = label->by_equ ? "= " + std::to_string(label->value)
                                         : "address " + HexAddress(label->value);
      out.items.push_back({std::string(a.NameOf(*label)), CompletionItem::kLabel,
                           detail, DescribeLabel(a, *label)});
    }
  }
  for (const Function& f : functions) {
    if (matches(f.name)) {
      out.items.push_back({std::string(f.name), CompletionItem::kFunction, f.detail, f.text});
    }
  }
  return out;
}

// Offers help while the cursor is within the operand, both ends included. The line's tokens give
// the mnemonic, the last operand token and the comment, from which the operand's bounds are worked
// out.
std::optional<Signature> SignatureAt(const Analysis& a, uint32_t offset) {
  offset = Clamp(a, offset);
  const Line& line = a.LineAt(offset);
  const Token* tokens = TokensOf(a, line);
  const Token* mnemonic = nullptr;
  const Token* last = nullptr;  // of the operand
  const Token* comment = nullptr;
  for (uint32_t i = 0; i < line.token_count; ++i) {
    const Token& token = tokens[i];
    if (token.kind == TokenKind::kComment) {
      // The order of these tests matters: once the mnemonic is found, each later token but a
      // comment counts as operand, whatever its kind.
      comment = &token;
    } else if (mnemonic != nullptr) {
      last = &token;
    } else if (token.kind == TokenKind::kMnemonic || token.kind == TokenKind::kDirective) {
      mnemonic = &token;
    }
  }
  if (mnemonic == nullptr) return std::nullopt;
  const Instruction* row = RowOf(a, *mnemonic);
  if (row == nullptr) return std::nullopt;
  Signature signature;
  signature.label = OperandForm(*row);
  // The form reads as the mnemonic, a blank and the operand; all after the first blank is the
  // parameter to highlight.
  size_t space = signature.label.find(' ');
  if (space == std::string::npos) return std::nullopt;  // no operand to help with
  // The operand starts after the blank that ends the mnemonic.
  uint32_t begin = mnemonic->span.end;
  // Without a blank after it the mnemonic may still be being typed, or the operand touches it;
  // neither gets help.
  if (begin >= line.text.end || (a.text[begin] != ' ' && a.text[begin] != '\t')) {
    return std::nullopt;
  }
  ++begin;
  // It ends with its last token, unless there is none yet or that token
  // calls for more (a comma, an operator): then it reaches over the blanks
  // after it, up to the comment or the line's end. So it does where the
  // line's error may have left the rest of the line unread.
  uint32_t end = comment != nullptr ? comment->span.begin : line.text.end;
  // A closing parenthesis is an operator by kind, but it ends a term and calls for nothing more.
  bool open = last == nullptr || (last->kind == TokenKind::kOperator && last->code != ')');
  bool cut = line.diagnostic >= 0 && comment == nullptr;
  // In " tia 5   " the operand runs from 5 to 6: the cursor right after the digit still gets help,
  // one blank further it does not.
  if (!open && !cut) end = last->span.end;
  if (offset < begin || offset > end) return std::nullopt;
  signature.documentation = DescribeInstruction(*row);
  signature.parameter_begin = static_cast<uint32_t>(space + 1);
  signature.parameter_end = static_cast<uint32_t>(signature.label.size());
  return signature;
}

// Lines without a hint are left out, so the result may be shorter than the range. The end of the
// range needs no clamping, because the loop also stops at the last line.
std::vector<LineHintAt> LineHints(const Analysis& a, Span range) {
  std::vector<LineHintAt> hints;
  const Line& first = a.LineAt(Clamp(a, range.begin));
  for (size_t i = static_cast<size_t>(first.number) - 1; i < a.lines.size(); ++i) {
    const Line& line = a.lines[i];
    // A line that starts exactly where the range ends is still included.
    if (line.text.begin > range.end) break;
    std::string text;
    if (a.provisional != nullptr) {
      // A faulty line has its error; every other one, the provisional
      // run's nibbles.
      if (line.diagnostic >= 0) continue;
      // The provisional run holds the same lines at the same indexes, so `i` serves for both.
      text = LineHint(*a.provisional, a.provisional->lines[i]);
      if (!text.empty()) text += " (provisional)";
    } else {
      text = LineHint(a, line);
    }
    if (!text.empty()) hints.push_back({line.number, line.text.end, std::move(text)});
  }
  return hints;
}

}  // namespace nibl
