#include "service/explain.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "object/object.h"
#include "service/analysis.h"
#include "source/errors.h"
#include "source/source.h"

namespace nibl {
namespace {

int RowIndex(const Instruction& row) {
  return static_cast<int>(&row - InstructionTable);
}

bool IsRow(const Instruction* row, const char* name) {
  return row != nullptr && std::string_view(row->name) == name;
}

std::string Hex(int32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}


char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view word) {
  std::string folded(word);
  for (char& c : folded) c = Fold(c);
  return folded;
}

int Limit(std::string_view word) { return word.size() >= 6 ? 2 : 1; }

// The token as the explanation names it: in backquotes, cut short when it
// is long; a character that shows nothing is named by its byte.
std::string Quote(std::string_view text, int32_t code) {
  if (code == TOKEN_EOL) return "the end of the line";
  if (code == TOKEN_EOF) return "the end of the source";
  if (code >= 0 && code < 256 && (code < 0x21 || code > 0x7E)) {
    if (code == '\r') return "a carriage return (0Dh)";
    if (code == '\t') return "a tab";
    return "the byte " + Hex(code, 2) + "h";
  }
  constexpr size_t kShown = 24;
  if (text.size() > kShown) {
    return "`" + std::string(text.substr(0, kShown)) + "...`";
  }
  return "`" + std::string(text) + "`";
}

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
static_assert(sizeof kRows / sizeof kRows[0] == INSTRUCTION_COUNT);

// The operand's range, in the words of an explanation.
const char* RangeOf(const Instruction& row) {
  int index = RowIndex(row);
  if (index >= 8 && index <= 13) return "an immediate from -15 to 15";
  if (IsRow(&row, "cal")) return "a subroutine name";
  if (IsRow(&row, "jump")) return "an address from 0 to 96 (60h)";
  if (IsRow(&row, "org")) return "an address from 0 to 95 (5Fh)";
  if (IsRow(&row, "equ")) return "a value from 0 to 95 (5Fh)";
  if (IsRow(&row, "ds")) return "a count from 0 to 95 (5Fh)";
  if (IsRow(&row, "dn")) return "items from -15 to 15, parted by commas";
  return nullptr;
}

std::string Named(const Instruction* row) {
  return row == nullptr ? std::string("the statement")
                        : "`" + std::string(row->name) + "`";
}

// "Did you mean `tia`?" for a word that is close to a mnemonic.
std::string MnemonicHint(std::string_view word) {
  const Instruction* near = NearestInstruction(word);
  if (near == nullptr) return {};
  return " Did you mean `" + std::string(near->name) + "`?";
}

// The defined label closest to an undefined name, within a budget of
// comparisons for the whole analysis: a source of many labels and many
// misspelt names would otherwise take their product.
class LabelHints {
 public:
  explicit LabelHints(const Analysis& a) : a_(a) {}

  std::string For(std::string_view name) {
    if (a_.labels.empty()) return {};
    // A name may hold + and -: x+1 is one name, where x + 1 was meant.
    size_t sign = name.find_first_of("+-", 1);
    if (sign != std::string_view::npos &&
        a_.FindLabel(name.substr(0, sign)) != nullptr) {
      std::string spaced(name.substr(0, sign));
      spaced += ' ';
      spaced += name[sign];
      spaced += ' ';
      spaced += name.substr(sign + 1);
      return " A name may hold + and -, so this is one name; with blanks, `" +
             spaced + "` is the label `" + std::string(name.substr(0, sign)) +
             "` " + (name[sign] == '+' ? "plus" : "minus") + " the rest.";
    }
    if (spent_ + a_.labels.size() > kBudget) return {};
    spent_ += a_.labels.size();
    std::string folded = Folded(name);
    const LabelInfo* best = nullptr;
    int best_distance = Limit(name) + 1;
    for (const LabelInfo& label : a_.labels) {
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
    if (best == nullptr) return {};
    return " Did you mean `" + std::string(a_.NameOf(*best)) + "`, on line " +
           std::to_string(best->line) + "?";
  }

 private:
  static constexpr size_t kBudget = 20'000'000;
  const Analysis& a_;
  size_t spent_ = 0;
};

std::string ExplainSyntax(const Analysis& a, const Diagnostic& d,
                          const std::string& token) {
  std::string word(a.TextOf(d.span));
  std::string label(a.TextOf(d.label));
  if (d.instruction != nullptr) {
    if (IsRow(d.instruction, "equ") && d.kind == TokenKind::kDirective) {
      return "`equ` gives the line's label a value, and this line has no "
             "label.";
    }
    if (d.token_code == ':' && d.previous_code == TOKEN_NAME &&
        d.label.size() == 0) {
      return "`" + std::string(d.instruction->name) +
             "` is a mnemonic or directive, so it cannot be a label: the "
             "colon after it is out of place.";
    }
    if (d.instruction->parser1 == nullptr && !IsRow(d.instruction, "dn")) {
      return Named(d.instruction) + " takes no operand, so " + token +
             " cannot follow it.";
    }
    return token + " is more than " + Named(d.instruction) +
           " takes: the statement ends after its operand.";
  }
  if (d.kind == TokenKind::kOther && d.token_code == TOKEN_NAME) {
    // A name in mnemonic position that the table does not hold.
    return token + " is neither a mnemonic nor a directive, so the line "
           "cannot go on after its label `" + label + "`." +
           MnemonicHint(word);
  }
  if (d.label.size() > 0) {
    if (d.token_code == ':') {
      return "A label takes one colon; " + token + " is a second one.";
    }
    std::string hint = MnemonicHint(label);
    std::string taken = hint.empty()
                            ? "The line begins with the label `" + label + "`"
                            : "`" + label + "` is no mnemonic, so it was "
                              "taken as a label";
    return taken + ", and after a label comes a mnemonic or a directive, "
           "not " + token + "." + hint;
  }
  std::string_view first = a.TextOf(d.span);
  if (d.kind == TokenKind::kNumber && first.size() == 1 &&
      !(first[0] >= '0' && first[0] <= '9')) {
    return token + " is a number (a letter from a to f alone is a "
           "hexadecimal digit), so it cannot begin a line.";
  }
  return "A line begins with a label, a mnemonic or a directive, and " +
         token + " is none of them.";
}

std::string ExplainOperand(const Analysis& a, const Diagnostic& d,
                           const std::string& token, LabelHints& hints) {
  std::string word(a.TextOf(d.span));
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
      return "`cal` takes a subroutine name, such as `dspr`, and " + token +
             " is none.";
    }
    for (int32_t i = 0; CalNames[i] != nullptr; ++i) {
      if (EqualsIgnoringCase(word, CalNames[i])) {
        return token + " is a subroutine name that `cal` refuses: no `cal` "
               "stores the number 3.";
      }
    }
    int32_t near = NearestSubroutine(word);
    std::string hint = near >= 0 ? std::string(" Did you mean `") +
                                       CalNames[near] + "`?"
                                 : std::string();
    return token + " is not a subroutine name that `cal` knows." + hint;
  }
  if (IsRow(row, "dn") && d.has_value) {
    // An evaluator error that dn reports as an operand error.
    return "The divisor " + token + " is 0; in `dn` every fault of an item "
           "is an operand error.";
  }
  if (IsRow(row, "dn") && d.kind == TokenKind::kLabelReference) {
    return token + " is not a defined label; in `dn` that is an operand "
           "error." + hints.For(word);
  }
  if ((d.token_code & 0xFF00) == TOKEN_BAD_NUMBER) {
    if ((d.token_code & 0xFF) == ERR_OVERFLOW) {
      return token + " is above 65535, the largest number nibl reads.";
    }
    bool decimal_letters = !word.empty() && word.back() != 'h' && word.back() != 'H';
    return token + " is not a number" +
           (decimal_letters ? ": a hexadecimal number ends with h, as in `" +
                                  word + "h`."
                            : ": it holds a digit that its base does not have.");
  }
  if (d.kind == TokenKind::kNibbleFunction ||
      (d.token_code == '(' && d.previous_code != '-')) {
    return "Parentheses and hinibble or lonibble nest at most " +
           std::to_string(MAX_EXPRESSION_DEPTH) + " deep, and " + token +
           " would go deeper.";
  }
  if (d.previous_code == '-' && (d.token_code == '-' || d.token_code == '(')) {
    return "Only a number, a label or `$` may follow a minus sign, not " +
           token + "; to negate a sum, subtract it from 0, as in `0 - (1 + 2)`.";
  }
  return token + " cannot stand here in an operand: an operand is a number, "
         "a label, `$` or hinibble or lonibble of one, joined by + - * / % "
         "and parentheses.";
}

std::string ExplainTooMany(const Analysis& a, const Diagnostic& d,
                           const std::string& token) {
  const Instruction* row = d.instruction;
  if (d.has_value && row != nullptr && !IsRow(row, "dn")) {
    if (IsRow(row, "ds") && d.value >= 0 && d.value < OBJECT_SIZE) {
      return "`ds " + std::string(a.TextOf(d.span)) + "` from " +
             HexAddress(d.address) + " would pass the last address, 5Fh.";
    }
    const char* range = RangeOf(*row);
    return Named(row) + " takes " + (range ? range : "less") + ", and " +
           token + " is " + DecimalAndHex(d.value) + ".";
  }
  if (IsRow(row, "dn")) {
    return "The image is full: the item " + token +
           " would be stored past the last address, 5Fh.";
  }
  return "The image is full: " + Named(row) + " at " + HexAddress(d.address) +
         " would store past the last address, 5Fh.";
}

std::string ExplainUndefined(const Analysis& a, const Diagnostic& d,
                             const std::string& token, LabelHints& hints) {
  std::string word(a.TextOf(d.span));
  if (const LabelInfo* label = a.FindLabel(word.substr(0, MAX_NAME_LENGTH))) {
    return token + " is defined further down, on line " +
           std::to_string(label->line) + "; " + Named(d.instruction) +
           " needs a label defined above it. Only `jump` and `dn` may name "
           "a label before its line.";
  }
  return token + " is not a defined label." + hints.For(word);
}

std::string ExplainWith(const Analysis& a, const Diagnostic& d,
                        LabelHints& hints) {
  std::string token = Quote(a.TextOf(d.span), d.token_code);
  switch (d.code) {
    case ERR_SYNTAX:
      return ExplainSyntax(a, d, token);
    case ERR_OPERAND:
      return ExplainOperand(a, d, token, hints);
    case ERR_TOO_MANY:
      return ExplainTooMany(a, d, token);
    case ERR_REDEFINED: {
      std::string word(a.TextOf(d.span));
      const LabelInfo* label = a.FindLabel(word.substr(0, MAX_NAME_LENGTH));
      if (label == nullptr) return token + " is defined already.";
      std::string same = word.size() > MAX_NAME_LENGTH
                             ? " (names agree when their first 79 characters do)"
                             : "";
      return token + " is defined already, on line " +
             std::to_string(label->line) + same +
             "; a label is defined once.";
    }
    case ERR_NO_MEMORY:
      return d.token_code == TOKEN_NO_MEMORY
                 ? "This line is too long to be held in memory."
                 : "There was no memory left for the label " + token + ".";
    case ERR_UNDEFINED:
      return ExplainUndefined(a, d, token, hints);
    case ERR_OVERFLOW:
      if (IsRow(d.instruction, "dn")) {
        return "The item " + token + " is " + DecimalAndHex(d.value) +
               ", and a `dn` item must be from -15 to 15 (only its low 16 "
               "bits count).";
      }
      return token + " is " + DecimalAndHex(d.value) + ", and " +
             Named(d.instruction) + " takes an immediate from -15 to 15.";
    case ERR_DIVIDE:
      return "The divisor " + token + " is 0.";
    default:
      return {};
  }
}

}  // namespace

std::string Explain(const Analysis& a, const Diagnostic& d) {
  LabelHints hints(a);
  return ExplainWith(a, d, hints);
}

void ExplainDiagnostics(Analysis* a) {
  // One budget for the hints of the whole analysis.
  LabelHints hints(*a);
  for (Diagnostic& d : a->diagnostics) d.explanation = ExplainWith(*a, d, hints);
}

std::string OperandForm(const Instruction& row) {
  return kRows[RowIndex(row)].form;
}

std::string DescribeInstruction(const Instruction& row) {
  const Row& r = kRows[RowIndex(row)];
  std::string text = std::string(r.form) + ": stores " + r.stores + ".";
  if (IsRow(&row, "dn")) {
    text += " Each item, parted from the next by a comma, is from -15 to 15.";
  } else if (const char* range = RangeOf(row)) {
    std::string operand = std::string(r.form).substr(
        std::string_view(r.form).find(' ') + 1);
    text += " The operand, " + operand + ", is " + range + ".";
  }
  if (RowIndex(row) >= 8 && RowIndex(row) <= 13) {
    text += " A negative n is stored as its two's complement: -1 is f.";
  }
  if (IsRow(&row, "jump") || IsRow(&row, "dn")) {
    text += " It may name a label defined further down.";
  } else if (row.parser1 != nullptr && !IsRow(&row, "cal")) {
    text += " Its labels must be defined above it.";
  }
  return text;
}

std::string DescribeSubroutine(int32_t index) {
  if (index == CAL_REFUSED) {
    return std::string("`") + CalNames[index] +
           "` is a subroutine name that `cal` refuses.";
  }
  return "cal " + std::string(CalNames[index]) + ": stores e, then " +
         "0123456789abcdef"[index & 15] + ".";
}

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

int EditDistance(std::string_view a, std::string_view b, int limit) {
  if (limit < 0) return limit + 1;
  size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > static_cast<size_t>(limit)) return limit + 1;
  // Three rows of the table of distances between prefixes suffice, and
  // names are at most 79 characters.
  std::vector<int> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) last[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    int smallest = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
      smallest = std::min(smallest, row[j]);
    }
    if (smallest > limit) return limit + 1;
    std::swap(before, last);
    std::swap(last, row);
  }
  return std::min(last[b.size()], limit + 1);
}

std::string HexAddress(int32_t value) { return Hex(value & 0xFF, 2) + "h"; }

std::string DecimalAndHex(int32_t value) {
  if (value < 0) return std::to_string(value);
  return std::to_string(value) + " (" + Hex(value, value > 0xFF ? 4 : 2) + "h)";
}

}  // namespace nibl
