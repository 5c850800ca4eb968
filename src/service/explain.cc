#include "service/explain.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "object/object.h"
#include "service/analysis.h"
#include "source/errors.h"
#include "source/source.h"

namespace nibl {
namespace {

// The row must be an element of InstructionTable itself, since the index comes from its address; a
// copy of a row would give a meaningless one.
int RowIndex(const Instruction& row) {
  return static_cast<int>(&row - InstructionTable);
}

// Compares the text of the name, not the pointer, and answers false for a null row, so callers may
// pass a diagnostic's instruction unchecked.
bool IsRow(const Instruction* row, const char* name) {
  return row != nullptr && std::string_view(row->name) == name;
}

// In lower case, with zeros in front up to `digits`. By hand, not with
// snprintf: formatted output would bring the whole of it, floating point
// too, into the page's module.
std::string Hex(int32_t value, int digits) {
  char text[8];
  char* end = std::to_chars(text, text + sizeof text, static_cast<uint32_t>(value), 16).ptr;
  std::string hex(text, end);
  if (hex.size() < static_cast<size_t>(digits)) hex.insert(0, digits - hex.size(), '0');
  return hex;
}

// Folds ASCII letters only, whatever the locale is.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view word) {
  std::string folded(word);
  for (char& c : folded) c = Fold(c);
  return folded;
}

// The most edits a suggestion may be away. Short words get one, since two edits would turn a
// three-letter word into almost any other: `jmp` finds `jump` with one.
int Limit(std::string_view word) { return word.size() >= 6 ? 2 : 1; }

// The UTF-8 character that begins at `at`: its length in bytes and its
// code point, or 0 where the bytes are no character.
size_t CharacterAt(std::string_view text, size_t at, uint32_t* code_point) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4
                  : lead >= 0xE0               ? 3
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                                               : 0;
  if (length == 0 || at + length > text.size()) return 0;
  uint32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past the last code point.
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || (value >= 0xD800 && value <= 0xDFFF) ||
      value > 0x10FFFF) {
    return 0;
  }
  *code_point = value;
  return length;
}

// The token as the explanation names it: in backquotes, cut short when it
// is long; a character that shows nothing is named by its byte, one
// outside ASCII as the character it begins.
std::string Quote(const Analysis& a, Span span, int32_t code) {
  if (code == TOKEN_EOL) return "the end of the line";
  if (code == TOKEN_EOF) return "the end of the source";
  if (code >= 0x80 && code < 256) {
    uint32_t code_point = 0;
    size_t length = CharacterAt(a.text, span.begin, &code_point);
    if (length == 0) return "the byte " + Hex(code, 2) + "h";
    std::string number = Hex(static_cast<int32_t>(code_point), 4);
    for (char& c : number) {
      if (c >= 'a') c = static_cast<char>(c - 'a' + 'A');
    }
    return "the character `" + a.text.substr(span.begin, length) + "` (U+" + number +
           ")";
  }
  if (code >= 0 && code < 256 && (code < 0x21 || code > 0x7E)) {
    if (code == '\r') return "a carriage return (0dh)";
    if (code == '\t') return "a tab";
    return "the byte " + Hex(code, 2) + "h";
  }
  std::string_view text = a.TextOf(span);
  constexpr size_t kShown = 24;
  if (text.size() > kShown) {
    return "`" + std::string(text.substr(0, kShown)) + "...`";
  }
  return "`" + std::string(text) + "`";
}

// The scanner's reading of a text that stands alone on a line: the code
// of its first token, left in `token`, and whether the end of the line
// comes right after it. Explanations are made once the passes are done
// with the reader, so it may be used here.
int32_t ScanAlone(std::string_view text, TokenBuffer* token, bool* alone) {
  std::string line(text);
  line += '\n';
  InitSourceText(line);
  int32_t code = GetToken(token);
  TokenBuffer next;
  *alone = GetToken(&next) == TOKEN_EOL;
  ResetSource();
  return code;
}

// The wording for one instruction: `form` is the statement with its operand's placeholder after
// the first blank, `stores` completes the phrase "stores ...". DescribeInstruction relies on both
// shapes.
struct Row {
  const char* form;
  const char* stores;
};

// What each row of the instruction table stores, in table order.
constexpr Row kRows[] = {
    {"ka", "1 nibble: its code 0"},
    {"ao", "1 nibble: its code 1"},
    {"ch", "1 nibble: its code 2"},
    {"cy", "1 nibble: its code 3"},
    {"am", "1 nibble: its code 4"},
    {"ma", "1 nibble: its code 5"},
    {"m+", "1 nibble: its code 6"},
    {"m-", "1 nibble: its code 7"},
    {"tia n", "2 nibbles: its code 8, then n"},
    {"aia n", "2 nibbles: its code 9, then n"},
    {"tiy n", "2 nibbles: its code a, then n"},
    {"aiy n", "2 nibbles: its code b, then n"},
    {"cia n", "2 nibbles: its code c, then n"},
    {"ciy n", "2 nibbles: its code d, then n"},
    {"cal name", "2 nibbles: its code e, then the number of the subroutine"},
    {"jump address",
     "3 nibbles: its code f, then the address, high nibble first"},
    {"org address", "nothing: the location counter becomes the address"},
    {"equ value", "nothing: the line's label takes the value"},
    {"dn item, ...", "one nibble for each item"},
    {"ds count", "nothing: the location counter moves on by the count"},
    {"end", "nothing: the source ends after this line"},
};
// Checks the number of rows only. The order must be kept by hand, because RowIndex picks the row
// here by its place in InstructionTable.
static_assert(sizeof kRows / sizeof kRows[0] == INSTRUCTION_COUNT);

// The operand's range, in the words of an explanation.
const char* RangeOf(const Instruction& row) {
  int index = RowIndex(row);
  if (index >= 8 && index <= 13) return "an immediate from -15 to 15";
  if (IsRow(&row, "cal")) return "a subroutine name";
  if (IsRow(&row, "jump")) return "an address from 0 to 96 (60h)";
  if (IsRow(&row, "org")) return "an address from 0 to 95 (5fh)";
  if (IsRow(&row, "equ")) return "a value from 0 to 95 (5fh)";
  if (IsRow(&row, "ds")) return "a count from 0 to 95 (5fh)";
  if (IsRow(&row, "dn")) return "items from -15 to 15, parted by commas";
  return nullptr;
}

std::string Named(const Instruction* row) {
  return row == nullptr ? std::string("the statement")
                        : "`" + std::string(row->name) + "`";
}

// Operands that must be known where they stand: their labels come from
// the lines above, or the label of their own line.
bool IsStrict(const Instruction* row) {
  if (row == nullptr) return false;
  int index = RowIndex(*row);
  return (index >= 8 && index <= 13) || IsRow(row, "org") || IsRow(row, "equ") ||
         IsRow(row, "ds");
}

// Tries a fix by assembling its line alone, changed, where it stands: at
// its address, behind a definition of each label it names with the value
// the run gave it (where the line could read it there), so that what the
// rest of the line gives, value for value, is what the whole source would
// give. The fix is good when no line error of the same code is left on the
// line. A line is assembled in a few microseconds; a budget keeps a source
// of many such errors from paying that for each.
class FixCheck {
 public:
  bool Mends(const Analysis& a, const Edit& edit, int code) {
    if (spent_ >= kBudget) return false;
    ++spent_;
    const Line& line = a.LineAt(edit.span.begin);
    if (edit.span.end > line.text.end) return false;
    std::string changed(a.TextOf({line.text.begin, edit.span.begin}));
    changed += edit.text;
    changed += a.TextOf({edit.span.end, line.text.end});
    // The names it uses, but its first word: the label it defines (which
    // the line itself defines) or its mnemonic.
    std::vector<std::string> names;
    const Instruction* row = nullptr;
    std::string scanned = changed + "\n";
    InitSourceText(scanned);
    TokenBuffer token;
    std::string own;
    std::set<std::string> seen;
    bool first = true;
    for (int32_t read = GetToken(&token); read != TOKEN_EOL && read != TOKEN_EOF;
         read = GetToken(&token)) {
      if (read == TOKEN_NAME) {
        const Instruction* found = FindInstruction(token.Text());
        if (found != nullptr && row == nullptr) row = found;
        if (first) {
          own = token.Text();
        } else if (found == nullptr && token.Text() != own &&
                   seen.insert(std::string(token.Text())).second) {
          names.emplace_back(token.Text());
        }
      }
      first = false;
    }
    ResetSource();
    std::string prelude;
    int32_t lines = 0;
    if (line.address >= 0) {
      prelude += line.address < OBJECT_SIZE
                     ? "org " + std::to_string(line.address) + "\n"
                     : "org 95\nds 1\n";
      lines += line.address < OBJECT_SIZE ? 1 : 2;
    }
    for (const std::string& name : names) {
      const LabelInfo* label = a.FindLabel(name);
      // A label the line could not read stays undefined, as it would be.
      if (label == nullptr || (IsStrict(row) && label->line > line.number)) continue;
      if (label->value < 0 || label->value >= OBJECT_SIZE) return false;
      prelude += name + " equ " + std::to_string(label->value) + "\n";
      ++lines;
    }
    // A line's text ends in a CR only where no line feed follows it, and
    // that CR is a token: the line end supplied here must not take it.
    Assembly run = AssembleInMemory(
        prelude + changed + (changed.ends_with('\r') ? " \n" : "\n"), a.name);
    for (const LineError& error : run.errors) {
      if (error.line > lines && error.code == code) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kBudget = 4096;
  size_t spent_ = 0;
};

// A label that an undefined name was meant to be: the words that say so,
// the label and the text to write.
struct LabelMeant {
  std::string words;
  const LabelInfo* label = nullptr;
  std::string replacement;
};

// The defined label closest to an undefined name, within a budget of
// comparisons for the whole analysis: a source of many labels and many
// misspelt names would otherwise take their product.
class LabelHints {
 public:
  // Keeps a reference, so the analysis must outlive this object.
  explicit LabelHints(const Analysis& a) : a_(a) {}

  // `line` is the line that names it; `strict`, that the name must be
  // defined on that line or above it.
  LabelMeant For(std::string_view name, int32_t line, bool strict) {
    LabelMeant meant;
    if (a_.labels.empty()) return meant;
    auto usable = [&](const LabelInfo* label) {
      return label != nullptr && (!strict || label->line <= line);
    };
    // A name may hold + and -: x+1 is one name, where x + 1 was meant.
    size_t sign = name.find_first_of("+-", 1);
    if (sign != std::string_view::npos) {
      const LabelInfo* prefix = a_.FindLabel(name.substr(0, sign));
      if (prefix != nullptr) {
        std::string spaced(name.substr(0, sign));
        spaced += ' ';
        spaced += name[sign];
        spaced += ' ';
        spaced += name.substr(sign + 1);
        meant.words = " A name may hold + and -, so this is one name; with blanks, `" +
                      spaced + "` is the label `" +
                      std::string(name.substr(0, sign)) + "` " +
                      (name[sign] == '+' ? "plus" : "minus") + " the rest.";
        meant.label = prefix;
        meant.replacement = spaced;
        return meant;
      }
    }
    if (spent_ + a_.labels.size() > kBudget) return meant;
    spent_ += a_.labels.size();
    std::string folded = Folded(name);
    const LabelInfo* best = nullptr;
    int best_distance = Limit(name) + 1;
    for (const LabelInfo& label : a_.labels) {
      if (!usable(&label)) continue;
      std::string_view other = a_.NameOf(label);
      if (other.size() + 2 < name.size() || name.size() + 2 < other.size()) {
        continue;
      }
      // Another case of the same letters is the closest there is.
      int distance = Folded(other) == folded
                         ? 0
                         : EditDistance(name, other, best_distance - 1);
      if (distance < best_distance) {
        best = &label;
        best_distance = distance;
      }
    }
    if (best == nullptr) return meant;
    meant.label = best;
    meant.replacement = std::string(a_.NameOf(*best));
    meant.words = " Did you mean `" + meant.replacement + "`, on line " +
                  std::to_string(best->line) + "?";
    return meant;
  }

 private:
  static constexpr size_t kBudget = 20'000'000;
  const Analysis& a_;
  size_t spent_ = 0;
};

// A name that reads as the number it was meant to be, hexadecimal with its
// leading digit left out: `ffh` for 0ffh, `fh` for 0fh. Empty otherwise.
std::string NumberMeant(std::string_view name) {
  if (name.size() < 2 || (name.back() != 'h' && name.back() != 'H')) return {};
  for (char c : name.substr(0, name.size() - 1)) {
    bool hex = (c >= '0' && c <= '9') || (Fold(c) >= 'a' && Fold(c) <= 'f');
    if (!hex) return {};
  }
  std::string number = "0" + std::string(name);
  int32_t value;
  return ReadsAsNumber(number, &value) ? number : std::string();
}

// `0x1f`, as other languages write hexadecimal, read as the number 0 and
// the name x1f: the number nibl writes for it, or empty.
std::string HexMeant(std::string_view zero, std::string_view name) {
  if (zero != "0" || name.size() < 2 || Fold(name[0]) != 'x') return {};
  std::string digits(name.substr(1));
  for (char c : digits) {
    bool hex = (c >= '0' && c <= '9') || (Fold(c) >= 'a' && Fold(c) <= 'f');
    if (!hex) return {};
  }
  std::string number = (digits[0] >= '0' && digits[0] <= '9' ? "" : "0") + digits + "h";
  int32_t value;
  return ReadsAsNumber(number, &value) ? number : std::string();
}

// What the explanation of one line error is made with, and what it makes.
class Explainer {
 public:
  Explainer(const Analysis& a, LabelHints& hints, FixCheck& check)
      : a_(a), hints_(hints), check_(check) {}

  void Explain(Diagnostic& d) {
    d_ = &d;
    d.related.clear();
    d.fixes.clear();
    token_ = Quote(a_, d.span, d.token_code);
    word_ = std::string(a_.TextOf(d.span));
    d.explanation = Text();
    // A sentence that begins with a named byte or the end of the line.
    if (!d.explanation.empty() && d.explanation[0] >= 'a' && d.explanation[0] <= 'z') {
      d.explanation[0] = static_cast<char>(d.explanation[0] - 'a' + 'A');
    }
  }

 private:
  // Offers writing `text` over `span`, where it mends the error: checked
  // by assembling the line so changed.
  void Offer(Span span, std::string text, std::string title) {
    Edit edit{span, std::move(text)};
    if (!check_.Mends(a_, edit, d_->code)) return;
    d_->fixes.push_back({std::move(title), {std::move(edit)}});
  }
  void OfferWrite(Span span, const std::string& text) {
    Offer(span, text, "Write `" + text + "`");
  }
  void Relate(Span span, std::string message) {
    d_->related.push_back({span, std::move(message)});
  }
  void RelateLabel(const LabelInfo& label, const std::string& why) {
    Relate(label.definition,
           "`" + std::string(a_.NameOf(label)) + "` " + why + ", on line " +
               std::to_string(label.line) + ".");
  }

  std::string Text() {
    const Diagnostic& d = *d_;
    switch (d.code) {
      case ERR_SYNTAX:
        return Syntax();
      case ERR_OPERAND:
        return Operand();
      case ERR_TOO_MANY:
        return TooMany();
      case ERR_REDEFINED: {
        const LabelInfo* label = a_.FindLabel(std::string_view(word_).substr(0, MAX_NAME_LENGTH));
        if (label == nullptr) return token_ + " is defined already.";
        RelateLabel(*label, "is first defined here");
        std::string same = word_.size() > MAX_NAME_LENGTH
                               ? " (names agree when their first 79 characters do)"
                               : "";
        return token_ + " is defined already, on line " + std::to_string(label->line) +
               same + "; a label is defined once.";
      }
      case ERR_NO_MEMORY:
        return d.token_code == TOKEN_NO_MEMORY
                   ? "This line is too long to be held in memory."
                   : "There was no memory left for the label " + token_ + ".";
      case ERR_UNDEFINED:
        return Undefined();
      case ERR_OVERFLOW:
        if (IsRow(d.instruction, "dn")) {
          return "The item " + token_ + " is " + DecimalAndHex(d.value) +
                 ", and a `dn` item must be from -15 to 15 (only its low 16 "
                 "bits count).";
        }
        return token_ + " is " + DecimalAndHex(d.value) + ", and " +
               Named(d.instruction) + " takes an immediate from -15 to 15.";
      case ERR_DIVIDE:
        return "The divisor " + token_ + " is 0.";
      default:
        return {};
    }
  }

  // The token before the error's on its line, or null.
  const Token* TokenBefore() const {
    auto it = std::lower_bound(
        a_.tokens.begin(), a_.tokens.end(), d_->span.begin,
        [](const Token& token, uint32_t at) { return token.span.begin < at; });
    if (it == a_.tokens.begin()) return nullptr;
    const Token* before = &*(it - 1);
    if (a_.LineNumberAt(before->span.begin) != a_.LineNumberAt(d_->span.begin)) {
      return nullptr;
    }
    return before;
  }

  std::string Syntax() {
    Diagnostic& d = *d_;
    std::string label(a_.TextOf(d.label));
    if (d.instruction != nullptr) {
      if (IsRow(d.instruction, "equ") && d.kind == TokenKind::kDirective) {
        return "`equ` gives the line's label a value, and this line has no "
               "label.";
      }
      if (d.token_code == ':' && d.previous_code == TOKEN_NAME &&
          d.label.size() == 0) {
        Offer(d.span, "", "Remove the colon");
        return "`" + std::string(d.instruction->name) +
               "` is a mnemonic or directive, so it cannot be a label: the "
               "colon after it is out of place.";
      }
      if (d.instruction->parser1 == nullptr && !IsRow(d.instruction, "dn")) {
        return Named(d.instruction) + " takes no operand, so " + token_ +
               " cannot follow it.";
      }
      std::string more = token_ + " is more than " + Named(d.instruction) +
                         " takes: the statement ends after its operand.";
      // 0x1f: the number 0, then the name x1f.
      const Token* before = TokenBefore();
      if (d.token_code == TOKEN_NAME && before != nullptr &&
          before->span.end == d.span.begin) {
        std::string number = HexMeant(a_.TextOf(before->span), word_);
        if (!number.empty()) {
          OfferWrite({before->span.begin, d.span.end}, number);
          return more + " A hexadecimal number ends with h: `" + number + "`.";
        }
      }
      return more;
    }
    if (d.kind == TokenKind::kOther && d.token_code == TOKEN_NAME) {
      // A name in mnemonic position that the table does not hold.
      std::string text = token_ + " is neither a mnemonic nor a directive, so the "
                         "line cannot go on after its label `" + label + "`.";
      if (const Instruction* near = NearestInstruction(word_)) {
        OfferWrite(d.span, LikeCase(word_, near->name));
        text += " Did you mean `" + std::string(near->name) + "`?";
      }
      return text;
    }
    if (d.label.size() > 0) {
      if (d.token_code == ':') {
        return "A label takes one colon; " + token_ + " is a second one.";
      }
      const Instruction* near = NearestInstruction(label);
      if (near == nullptr) {
        return "The line begins with the label `" + label +
               "`, and after a label comes a mnemonic or a directive, not " +
               token_ + ".";
      }
      // The explanation is about the word taken as a label: the mark goes
      // there.
      d.span = d.label;
      OfferWrite(d.label, LikeCase(label, near->name));
      return "`" + label + "` is no mnemonic, so it was taken as a label, and after "
             "a label comes a mnemonic or a directive, not " + token_ +
             ". Did you mean `" + std::string(near->name) + "`?";
    }
    std::string_view first = a_.TextOf(d.span);
    if (d.kind == TokenKind::kNumber && first.size() == 1 &&
        !(first[0] >= '0' && first[0] <= '9')) {
      return token_ + " is a number (a letter from a to f alone is a "
             "hexadecimal digit), so it cannot begin a line.";
    }
    return "A line begins with a label, a mnemonic or a directive, and " +
           token_ + " is none of them.";
  }

  // An undefined name: the number or the label it was meant to be.
  std::string Meant(bool strict) {
    std::string number = NumberMeant(word_);
    if (!number.empty()) {
      OfferWrite(d_->span, number);
      return " A hexadecimal number begins with a digit: did you mean `" + number +
             "`?";
    }
    LabelMeant meant = hints_.For(word_, a_.LineNumberAt(d_->span.begin), strict);
    if (meant.label != nullptr) {
      RelateLabel(*meant.label, "is defined here");
      if (!meant.replacement.empty()) OfferWrite(d_->span, meant.replacement);
    }
    return meant.words;
  }

  std::string Operand() {
    const Diagnostic& d = *d_;
    const Instruction* row = d.instruction;
    if (d.token_code == TOKEN_EOL || d.token_code == TOKEN_EOF) {
      if (IsRow(row, "dn")) {
        return "`dn` needs an item here, after it and after each comma, and "
               "the line ends.";
      }
      const char* range = row != nullptr ? RangeOf(*row) : nullptr;
      return Named(row) + " needs " + (range ? range : "an operand") +
             ", and the line ends here.";
    }
    if (IsRow(row, "cal")) {
      if (d.token_code != TOKEN_NAME) {
        return "`cal` takes a subroutine name, such as `dspr`, and " + token_ +
               " is none.";
      }
      for (int32_t i = 0; CalNames[i] != nullptr; ++i) {
        if (EqualsIgnoringCase(word_, CalNames[i])) {
          return token_ + " is a subroutine name that `cal` refuses: no `cal` "
                 "stores the number 3.";
        }
      }
      int32_t near = NearestSubroutine(word_);
      if (near < 0) return token_ + " is not a subroutine name that `cal` knows.";
      OfferWrite(d.span, LikeCase(word_, CalNames[near]));
      return token_ + " is not a subroutine name that `cal` knows. Did you mean `" +
             CalNames[near] + "`?";
    }
    if (IsRow(row, "dn") && d.has_value) {
      // An evaluator error that dn reports as an operand error.
      return "The divisor " + token_ + " is 0; in `dn` every fault of an item "
             "is an operand error.";
    }
    if (IsRow(row, "dn") && d.kind == TokenKind::kLabelReference) {
      return token_ + " is not a defined label; in `dn` that is an operand "
             "error." + Meant(false);
    }
    if ((d.token_code & 0xFF00) == TOKEN_BAD_NUMBER) {
      if ((d.token_code & 0xFF) == ERR_OVERFLOW) {
        return token_ + " is above 65535, the largest number nibl reads.";
      }
      bool decimal_letters = !word_.empty() && word_.back() != 'h' && word_.back() != 'H';
      if (!decimal_letters) {
        return token_ + " is not a number: it holds a digit that its base does not have.";
      }
      int32_t value;
      // A letter may follow the digits that were read: 4ciy is 4c, then iy.
      if (ReadsAsNumber(word_ + "h", &value)) OfferWrite(d.span, word_ + "h");
      return token_ + " is not a number: a hexadecimal number ends with h, as in `" +
             word_ + "h`.";
    }
    if (d.kind == TokenKind::kNibbleFunction ||
        (d.token_code == '(' && d.previous_code != '-')) {
      return "Parentheses and hinibble or lonibble nest at most " +
             std::to_string(MAX_EXPRESSION_DEPTH) + " deep, and " + token_ +
             " would go deeper.";
    }
    if (d.previous_code == '-' && (d.token_code == '-' || d.token_code == '(')) {
      return "Only a number, a label or `$` may follow a minus sign, not " +
             token_ + "; to negate a sum, subtract it from 0, as in `0 - (1 + 2)`.";
    }
    return token_ + " cannot stand here in an operand: an operand is a number, "
           "a label, `$` or hinibble or lonibble of one, joined by + - * / % "
           "and parentheses.";
  }

  std::string TooMany() {
    const Diagnostic& d = *d_;
    const Instruction* row = d.instruction;
    if (d.has_value && row != nullptr && !IsRow(row, "dn")) {
      if (IsRow(row, "ds") && d.value >= 0 && d.value < OBJECT_SIZE) {
        return "`ds " + word_ + "` from " + HexAddress(d.address) +
               " would pass the last address, 5fh.";
      }
      const char* range = RangeOf(*row);
      return Named(row) + " takes " + (range ? range : "less") + ", and " +
             token_ + " is " + DecimalAndHex(d.value) + ".";
    }
    if (IsRow(row, "dn")) {
      return "The image is full: the item " + token_ +
             " would be stored past the last address, 5fh.";
    }
    return "The image is full: " + Named(row) + " at " + HexAddress(d.address) +
           " would store past the last address, 5fh.";
  }

  std::string Undefined() {
    const Diagnostic& d = *d_;
    if (const LabelInfo* label =
            a_.FindLabel(std::string_view(word_).substr(0, MAX_NAME_LENGTH))) {
      RelateLabel(*label, "is defined here, below the line that needs it");
      return token_ + " is defined further down, on line " +
             std::to_string(label->line) + "; " + Named(d.instruction) +
             " needs a label defined above it. Only `jump` and `dn` may name "
             "a label before its line.";
    }
    return token_ + " is not a defined label." + Meant(IsStrict(d.instruction));
  }

  const Analysis& a_;
  LabelHints& hints_;
  FixCheck& check_;
  Diagnostic* d_ = nullptr;
  std::string token_;
  std::string word_;
};

}  // namespace

void ExplainDiagnostics(Analysis* a) {
  // One budget for the hints and checks of the whole analysis.
  LabelHints hints(*a);
  FixCheck check;
  Explainer explainer(*a, hints, check);
  for (Diagnostic& d : a->diagnostics) explainer.Explain(d);
}

bool ReadsAsNumber(std::string_view text, int32_t* value) {
  TokenBuffer token;
  bool alone;
  if (ScanAlone(text, &token, &alone) != TOKEN_NUMBER || !alone) return false;
  *value = token.value;
  return true;
}

bool ReadsAsOneName(std::string_view text) {
  TokenBuffer token;
  bool alone;
  return ScanAlone(text, &token, &alone) == TOKEN_NAME &&
         static_cast<size_t>(token.length) == text.size() && alone;
}

std::string OperandForm(const Instruction& row) {
  return kRows[RowIndex(row)].form;
}

// Joins sentences from the two wording tables. For `tia` it begins "tia n: stores 2 nibbles: its
// code 8, then n. The operand, n, is an immediate from -15 to 15."
std::string DescribeInstruction(const Instruction& row) {
  const Row& r = kRows[RowIndex(row)];
  std::string text = std::string(r.form) + ": stores " + r.stores + ".";
  if (IsRow(&row, "dn")) {
    text += " Each item, parted from the next by a comma, is from -15 to 15.";
  } else if (const char* range = RangeOf(row)) {
    // Every row with a range has a blank in its form, so the part after it is the placeholder
    // alone: `address` from `jump address`.
    std::string operand = std::string(r.form).substr(
        std::string_view(r.form).find(' ') + 1);
    text += " The operand, " + operand + ", is " + range + ".";
  }
  if (RowIndex(row) >= 8 && RowIndex(row) <= 13) {
    text += " A negative n is stored as its two's complement: -1 is f.";
  }
  if (IsRow(&row, "jump") || IsRow(&row, "dn")) {
    // Rows without a parser get neither sentence, and `cal` gets none because its operand is a
    // subroutine name, not a label.
    text += " It may name a label defined further down.";
  } else if (row.parser1 != nullptr && !IsRow(&row, "cal")) {
    text += " Its labels must be defined above it.";
  }
  return text;
}

const char* OperandRange(const Instruction& row) { return RangeOf(row); }

// The index must be a place in CalNames before its closing null. It is also the number stored,
// shown as one hexadecimal digit: 13 gives `d`.
std::string DescribeSubroutine(int32_t index) {
  if (index == CAL_REFUSED) {
    return std::string("`") + CalNames[index] +
           "` is a subroutine name that `cal` refuses.";
  }
  return "cal " + std::string(CalNames[index]) + ": stores e, then " +
         "0123456789abcdef"[index & 15] + ".";
}

// Returns null both when nothing is close enough and when the word already is a mnemonic in any
// case, as there is then nothing to suggest. Ties go to the earlier row.
const Instruction* NearestInstruction(std::string_view word) {
  std::string folded = Folded(word);
  const Instruction* best = nullptr;
  int best_distance = Limit(word) + 1;
  for (int i = 0; i < INSTRUCTION_COUNT; ++i) {
    int distance =
        EditDistance(folded, InstructionTable[i].name, best_distance - 1);
    if (distance < best_distance) {
      best = &InstructionTable[i];
      best_distance = distance;
    }
  }
  return best_distance == 0 ? nullptr : best;
}

// Works like NearestInstruction, with -1 for no suggestion. The refused name is skipped, since
// proposing it would lead to another error.
int32_t NearestSubroutine(std::string_view word) {
  std::string folded = Folded(word);
  int32_t best = -1;
  int best_distance = Limit(word) + 1;
  for (int32_t i = 0; CalNames[i] != nullptr; ++i) {
    if (i == CAL_REFUSED) continue;
    int distance = EditDistance(folded, CalNames[i], best_distance - 1);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best_distance == 0 ? -1 : best;
}

// Counts insertions, deletions, replacements and swaps of two neighbors, each as one edit. The
// result is exact up to `limit`; anything farther comes back as limit + 1. Letter case counts, so
// callers fold first where it should not.
int EditDistance(std::string_view a, std::string_view b, int limit) {
  // Callers pass -1 once they hold a match at distance 0; the 0 returned is not less than that, so
  // the match stays.
  if (limit < 0) return limit + 1;
  // One edit changes the length by at most one, so the difference in length is a lower bound.
  size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > static_cast<size_t>(limit)) return limit + 1;
  // Three rows of the table of distances between prefixes suffice, and
  // names are at most 79 characters.
  std::vector<int> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  // Turning an empty prefix into j characters takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) last[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    int smallest = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      // For `tai` and `tia` the last two letters are crossed, so the cost is that of `t` against
      // `t`, 0, plus one for the swap. Without this step it would be 2, beyond the limit for short
      // words.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
      smallest = std::min(smallest, row[j]);
    }
    // Safe to stop although a swap reaches two rows back: neighboring rows' minima differ by at
    // most one, so the row before has at least `limit`, and a swap from it costs more.
    if (smallest > limit) return limit + 1;
    // Rotates the buffers without copying; `row` receives the oldest one, which the next round
    // overwrites in full.
    std::swap(before, last);
    std::swap(last, row);
  }
  return std::min(last[b.size()], limit + 1);
}

// A suggestion in the case the word was written in: who writes TAI means
// TIA.
std::string LikeCase(std::string_view written, std::string_view suggestion) {
  bool upper = false;
  for (char c : written) {
    if (c >= 'a' && c <= 'z') return std::string(suggestion);
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  std::string out(suggestion);
  if (upper) {
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

std::string HexAddress(int32_t value) { return Hex(value & 0xFF, 2) + "h"; }

std::string HexNumber(uint32_t value) {
  std::string digits = Hex(static_cast<int32_t>(value), 2);
  if (digits[0] > '9') digits.insert(digits.begin(), '0');
  return digits + "h";
}

std::string DecimalAndHex(int32_t value) {
  if (value < 0) return std::to_string(value);
  return std::to_string(value) + " (" + HexNumber(static_cast<uint32_t>(value)) + ")";
}

}  // namespace nibl
