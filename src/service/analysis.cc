#include "service/analysis.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "assembler/labels.h"
#include "object/object.h"
#include "service/explain.h"
#include "source/errors.h"
#include "source/source.h"

namespace nibl {
namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// A label's name as the table keys it.
std::string_view KeyOf(std::string_view name) {
  return name.substr(0, MAX_NAME_LENGTH);
}

// The part a token plays that its code alone tells.
constexpr std::array<TokenKind, 256> MakeCharacterKinds() {
  std::array<TokenKind, 256> kinds{};
  kinds['$'] = TokenKind::kLocation;
  for (char c : std::string_view("+-*/%(),:")) {
    kinds[static_cast<unsigned char>(c)] = TokenKind::kOperator;
  }
  return kinds;
}
constexpr std::array<TokenKind, 256> kCharacterKinds = MakeCharacterKinds();

TokenKind KindOfCode(int32_t code) {
  if (code >= 0 && code < 256) return kCharacterKinds[code];
  if (code == TOKEN_NUMBER || (code & 0xFF00) == TOKEN_BAD_NUMBER) {
    return TokenKind::kNumber;
  }
  return TokenKind::kOther;
}

// Watches both passes and writes what they show into the analysis. Tokens
// are gathered a line at a time, in columns, and kept as offsets once the
// line is done; only pass 1's are kept, since it reads every line that
// pass 2 reads, and all of each line that pass 2 does.
class Watcher : public PassObserver {
 public:
  explicit Watcher(Analysis* analysis) : a_(*analysis) {}

  // Every pass begins with a statement, so the pass is looked at there.
  // Told of every token twice over, so the common case is kept short: the
  // rare ones (a new line, a full list) are calls of their own.
  void TokenRead(int32_t line, int32_t code, size_t begin,
                 size_t end) override {
    if (code == TOKEN_EOF) return;
    if (line != line_) Enter(line);
    if (code == TOKEN_NO_MEMORY) {
      begin = 0;
      end = kWholeLine;
    }
    // A token read again after a step back is the one read last.
    if (!seen_.empty() && seen_.back().begin == begin &&
        seen_.back().code == code) {
      return;
    }
    seen_.push_back({begin, end, code, KindOfCode(code)});
  }

  void CommentRead(int32_t line, size_t begin, size_t end) override {
    Enter(line);
    if (!comment_) comment_ = Seen{begin, end, ';', TokenKind::kComment};
  }

  void StatementBegun(int32_t address) override {
    Sync();
    pending_address_ = address;
    placed_ = false;
    instruction_token_ = kNone;
    instruction_ = nullptr;
  }

  void Classify(TokenKind kind) override {
    if (!seen_.empty()) seen_.back().kind = kind;
  }

  void InstructionFound(const Instruction& row) override {
    if (seen_.empty()) return;
    int index = static_cast<int>(&row - InstructionTable);
    seen_.back().kind = index < 16 ? TokenKind::kMnemonic : TokenKind::kDirective;
    instruction_token_ = static_cast<uint32_t>(seen_.size() - 1);
    instruction_ = &row;
    if (Line* line = Current()) line->instruction = &row;
  }

  void StatementDone(int32_t address, int32_t count) override {
    Line* line = Current();
    if (line == nullptr) return;
    line->count = count > 0 ? count : 0;
    if (pass_ != 2) return;
    line->listed = true;
    line->first_nibble = static_cast<uint32_t>(a_.nibbles.size());
    for (int32_t i = 0; i < line->count; ++i) {
      a_.nibbles.push_back(
          {static_cast<uint8_t>(GetNibble(address + i)),
           RoleOfNibble(*line->instruction, i)});
    }
  }

  void ErrorReported(int code, int32_t line_number,
                     std::string_view message) override {
    Diagnostic d;
    d.line = line_number;
    d.pass = GetPass();
    d.code = code;
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    d.message = std::string(message);
    d.instruction = instruction_;
    d.address = pending_address_;
    PlaceFault(&d);
    if (!seen_.empty() && seen_.front().kind == TokenKind::kLabelDefinition) {
      d.label = ToSpan(seen_.front());
    }
    if (Line* line = LineNumbered(line_number)) {
      line->diagnostic = static_cast<int32_t>(a_.diagnostics.size());
      line->count = 0;
      line->listed = false;
    }
    a_.diagnostics.push_back(std::move(d));
    placed_ = false;
  }

  size_t Mark() override { return seen_.size(); }

  void OperandRead(size_t mark, int32_t value) override {
    last_operand_ = {mark, seen_.size() >= 2 ? seen_.size() - 2 : 0};
    last_value_ = value;
    Line* line = Current();
    if (line != nullptr && instruction_ != nullptr &&
        instruction_->parser1 != nullptr) {
      line->has_operand = true;
      line->operand = value;
    }
  }

  void FaultOver(size_t mark, int32_t value) override {
    if (placed_) return;
    Place(mark, seen_.size() >= 2 ? seen_.size() - 2 : mark, true, value);
  }

  void FaultAtOperand() override {
    if (placed_) return;
    Place(last_operand_.first, last_operand_.second, true, last_value_);
  }

  void FaultAtToken() override {
    if (placed_ || seen_.empty()) return;
    Place(seen_.size() - 1, seen_.size() - 1, false, 0);
  }

  void FaultAtInstruction() override {
    if (placed_ || instruction_token_ == kNone) return;
    Place(instruction_token_, instruction_token_, false, 0);
  }

  // Ends the run: the tokens of the last line read are kept.
  void PassDone() {
    Leave();
    line_ = 0;
  }

 private:
  static constexpr size_t kWholeLine = std::numeric_limits<size_t>::max();

  struct Seen {
    size_t begin;
    size_t end;
    int32_t code;
    TokenKind kind;
  };

  // The tokens of the line being read. A vector's own push_back would
  // bring its growth into every call that adds a token.
  class SeenList {
   public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    Seen& front() { return items_[0]; }
    Seen& back() { return items_[size_ - 1]; }
    Seen& operator[](size_t i) { return items_[i]; }
    const Seen* begin() const { return items_.data(); }
    const Seen* end() const { return items_.data() + size_; }
    void clear() { size_ = 0; }
    void push_back(const Seen& seen) {
      if (size_ == items_.size()) Grow();
      items_[size_++] = seen;
    }

   private:
    [[gnu::noinline]] void Grow() { items_.resize(2 * items_.size() + 16); }
    std::vector<Seen> items_;
    size_t size_ = 0;
  };

  Line* LineNumbered(int32_t number) {
    if (number < 1 || static_cast<size_t>(number) > a_.lines.size()) {
      return nullptr;
    }
    return &a_.lines[static_cast<size_t>(number) - 1];
  }
  Line* Current() { return LineNumbered(line_); }

  // A new pass begins with line 1 again: the last one's last line is done.
  void Sync() {
    if (GetPass() == pass_) return;
    Leave();
    line_ = 0;
    pass_ = GetPass();
  }

  // A new line is read: the last one's tokens are done.
  [[gnu::noinline]] void Enter(int32_t line) {
    if (line == line_) return;
    Leave();
    line_ = line;
    if (Line* current = Current()) {
      current->address = pending_address_;
      current->pass = pass_;
      current->count = 0;
      current->listed = false;
      current->instruction = nullptr;
      current->has_operand = false;
      current->diagnostic = -1;
    }
  }

  void Leave() {
    Line* line = Current();
    if (line != nullptr && pass_ == 1) {
      line->first_token = static_cast<uint32_t>(a_.tokens.size());
      for (const Seen& seen : seen_) {
        if (seen.code == TOKEN_EOL || seen.code == TOKEN_NO_MEMORY) continue;
        a_.tokens.push_back(
            {ToSpan(seen), static_cast<uint16_t>(seen.code), seen.kind});
      }
      if (comment_) {
        a_.tokens.push_back({ToSpan(*comment_), ';', TokenKind::kComment});
      }
      line->token_count =
          static_cast<uint32_t>(a_.tokens.size()) - line->first_token;
    }
    seen_.clear();
    comment_.reset();
  }

  Span ToSpan(const Seen& seen) const {
    const Line* line = &a_.lines[static_cast<size_t>(line_) - 1];
    if (seen.end == kWholeLine) return line->text;
    // Columns past the line's text, as the end of a line whose CR was
    // dropped, stay at its end.
    auto offset = [line](size_t column) {
      return static_cast<uint32_t>(
          std::min<size_t>(line->text.begin + column, line->text.end));
    };
    return {offset(seen.begin), offset(seen.end)};
  }

  void Place(size_t from, size_t to, bool has_value, int32_t value) {
    placed_ = true;
    fault_from_ = from;
    fault_to_ = std::max(from, to);
    fault_has_value_ = has_value;
    fault_value_ = value;
  }

  void PlaceFault(Diagnostic* d) {
    if (seen_.empty()) {
      // Only the end of the input: the error is at the end of the text.
      uint32_t end = static_cast<uint32_t>(a_.text.size());
      d->span = {end, end};
      d->token_code = TOKEN_EOF;
      return;
    }
    size_t from = seen_.size() - 1;
    size_t to = from;
    if (placed_) {
      from = std::min(fault_from_, seen_.size() - 1);
      to = std::min(fault_to_, seen_.size() - 1);
      d->has_value = fault_has_value_;
      d->value = fault_value_;
    }
    Span first = ToSpan(seen_[from]);
    Span last = ToSpan(seen_[to]);
    d->span = {first.begin, std::max(first.begin, last.end)};
    d->token_code = seen_[from].code;
    d->previous_code = from > 0 ? seen_[from - 1].code : 0;
    d->kind = seen_[from].kind;
  }

  Analysis& a_;
  int32_t pass_ = 0;
  int32_t line_ = 0;
  SeenList seen_;
  std::optional<Seen> comment_;
  int32_t pending_address_ = -1;
  const Instruction* instruction_ = nullptr;
  uint32_t instruction_token_ = kNone;
  std::pair<size_t, size_t> last_operand_{0, 0};
  int32_t last_value_ = 0;
  bool placed_ = false;
  size_t fault_from_ = 0;
  size_t fault_to_ = 0;
  bool fault_has_value_ = false;
  int32_t fault_value_ = 0;
};

// The lines of the text, each without its line end; after a final line
// feed comes an empty last line, where an editor puts its cursor.
void SplitLines(Analysis* a) {
  std::string_view text = a->text;
  // The reader sees nothing from a 0x1A byte on; the lines after it are
  // the editor's, and no pass reads them.
  size_t cut = text.find('\x1a');
  size_t start = 0;
  int32_t number = 1;
  for (;;) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    Line line;
    line.number = number++;
    size_t text_end = end;
    if (lf != std::string_view::npos && text_end > start &&
        text[text_end - 1] == '\r') {
      --text_end;
    }
    if (cut >= start && cut < text_end) text_end = cut;
    line.text = {static_cast<uint32_t>(start), static_cast<uint32_t>(text_end)};
    a->lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

// A hash of a label's name, for the analysis's own table of labels.
uint32_t HashOf(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// The labels from the tokens that define and name them, with their values
// from the label table the run left. Each token finds its label in that
// table; the tokens are then grouped by label without comparing names.
void GatherLabels(Analysis* a) {
  struct Use {
    const Label* label;
    uint32_t token;
  };
  std::vector<Use> uses;
  for (uint32_t i = 0; i < a->tokens.size(); ++i) {
    const Token& token = a->tokens[i];
    if (token.kind != TokenKind::kLabelDefinition &&
        token.kind != TokenKind::kLabelReference) {
      continue;
    }
    if (const Label* label = FindLabel(KeyOf(a->TextOf(token.span)))) {
      uses.push_back({label, i});
    }
  }
  std::sort(uses.begin(), uses.end(), [](const Use& x, const Use& y) {
    return x.label != y.label ? std::less<const Label*>()(x.label, y.label)
                              : x.token < y.token;
  });
  // The definitions that pass 1 refused, each with its line error.
  std::vector<uint32_t> refused;
  for (const Diagnostic& d : a->diagnostics) {
    if (d.pass == 1 && (d.code == ERR_REDEFINED || d.code == ERR_NO_MEMORY)) {
      refused.push_back(d.span.begin);
    }
  }
  auto is_refused = [&refused](const Token& token) {
    return std::binary_search(refused.begin(), refused.end(), token.span.begin);
  };
  for (size_t i = 0; i < uses.size();) {
    size_t j = i;
    while (j < uses.size() && uses[j].label == uses[i].label) ++j;
    // The definition is the first one that no line error refused.
    uint32_t definition = kNone;
    for (size_t k = i; k < j; ++k) {
      const Token& token = a->tokens[uses[k].token];
      if (token.kind == TokenKind::kLabelDefinition && !is_refused(token)) {
        definition = uses[k].token;
        break;
      }
    }
    if (definition != kNone) {
      LabelInfo info;
      const Token& token = a->tokens[definition];
      info.definition = token.span;
      const Line& line = a->LineAt(token.span.begin);
      info.line = line.number;
      info.value = uses[i].label->value;
      info.by_equ = line.instruction != nullptr &&
                    EqualsIgnoringCase(line.instruction->name, "equ") &&
                    line.diagnostic < 0;
      info.first_reference = static_cast<uint32_t>(a->label_tokens.size());
      for (size_t k = i; k < j; ++k) {
        if (a->tokens[uses[k].token].kind == TokenKind::kLabelReference) {
          a->label_tokens.push_back(uses[k].token);
          ++info.reference_count;
        }
      }
      for (size_t k = i; k < j; ++k) {
        if (a->tokens[uses[k].token].kind == TokenKind::kLabelDefinition &&
            uses[k].token != definition) {
          a->label_tokens.push_back(uses[k].token);
          ++info.redefinition_count;
        }
      }
      a->labels.push_back(info);
    }
    i = j;
  }
  std::sort(a->labels.begin(), a->labels.end(),
            [](const LabelInfo& x, const LabelInfo& y) {
              return x.definition.begin < y.definition.begin;
            });
  // Open addressing, at most half full.
  size_t size = 1;
  while (size < 2 * a->labels.size()) size *= 2;
  a->label_slots.assign(size, 0);
  for (uint32_t i = 0; i < a->labels.size(); ++i) {
    size_t slot = HashOf(a->NameOf(a->labels[i])) & (size - 1);
    while (a->label_slots[slot] != 0) slot = (slot + 1) & (size - 1);
    a->label_slots[slot] = i + 1;
  }
}

}  // namespace

Analysis Analyze(std::string text, std::string name, bool keep_listing) {
  Analysis a;
  a.text = std::move(text);
  a.name = std::move(name);
  // Offsets are 32 bits wide on every build; a larger text is one that
  // cannot be held, as the command line would say of memory.
  if (a.text.size() >= std::numeric_limits<uint32_t>::max()) {
    a.assembly.status = 1;
    a.assembly.messages = "nibl: " + a.name + ": Not enough memory.\n";
    return a;
  }
  SplitLines(&a);
  // Most lines hold a few tokens; the guess spares the growth.
  a.tokens.reserve(a.text.size() / 6 + 16);
  Watcher watcher(&a);
  a.assembly = AssembleInMemory(a.text, a.name, &watcher, keep_listing);
  watcher.PassDone();
  GatherLabels(&a);
  ExplainDiagnostics(&a);
  return a;
}

const Token* Analysis::TokenAt(uint32_t offset) const {
  // The first token that ends at or after the offset, or the one after it
  // when that one begins right there.
  auto it = std::lower_bound(
      tokens.begin(), tokens.end(), offset,
      [](const Token& token, uint32_t at) { return token.span.end < at; });
  if (it == tokens.end() || !it->span.Touches(offset)) return nullptr;
  auto next = it + 1;
  if (next == tokens.end() || next->span.begin != offset) return &*it;
  // Between a word and what follows it, as in loop|: or tia|(, the word.
  auto is_word = [](const Token& token) {
    return token.code == TOKEN_NAME || token.kind == TokenKind::kNumber;
  };
  return is_word(*it) && !is_word(*next) ? &*it : &*next;
}

const Line& Analysis::LineAt(uint32_t offset) const {
  auto it = std::upper_bound(
      lines.begin(), lines.end(), offset,
      [](uint32_t at, const Line& line) { return at < line.text.begin; });
  return it == lines.begin() ? lines.front() : *(it - 1);
}

std::string_view Analysis::NameOf(const LabelInfo& label) const {
  return KeyOf(TextOf(label.definition));
}

const LabelInfo* Analysis::FindLabel(std::string_view name) const {
  if (label_slots.empty()) return nullptr;
  size_t mask = label_slots.size() - 1;
  for (size_t slot = HashOf(name) & mask; label_slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const LabelInfo& label = labels[label_slots[slot] - 1];
    if (NameOf(label) == name) return &label;
  }
  return nullptr;
}

const LabelInfo* Analysis::LabelOf(const Token& token) const {
  if (token.kind != TokenKind::kLabelDefinition &&
      token.kind != TokenKind::kLabelReference) {
    return nullptr;
  }
  return FindLabel(KeyOf(TextOf(token.span)));
}

std::string LineHint(const Analysis& analysis, const Line& line) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (line.address < 0 || line.count == 0) return {};
  if (!line.listed && line.pass != 1) return {};
  if (!line.listed && analysis.assembly.status == 0) return {};
  std::string hint;
  hint += kHex[(line.address >> 4) & 15];
  hint += kHex[line.address & 15];
  hint += ':';
  if (!line.listed) return hint;
  for (int32_t i = 0; i < line.count; ++i) {
    if (i > 0) hint += ' ';
    hint += kHex[analysis.nibbles[line.first_nibble + i].value & 15];
  }
  return hint;
}

}  // namespace nibl
