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

// Watches both passes and writes what they show into the analysis. Pass 1
// writes each token into the analysis as it is read; pass 2 reads the same
// tokens of each line again, as far as it gets, and only counts them: a
// place on a line is the index of a token there, and both passes give the
// same index to the same token. The end of a line is the index after its
// last token.
class Watcher : public PassObserver {
 public:
  explicit Watcher(Analysis* analysis) : a_(*analysis) {}

  // Told of every token twice over, so the common case is kept short: a
  // new line is a call of its own.
  void TokenRead(int32_t line, int32_t code, size_t begin,
                 size_t end) override {
    if (code == TOKEN_EOF) return;
    if (line != line_) Enter(line);
    if (code == TOKEN_EOL) {
      ended_ = true;
      end_column_ = begin;
      return;
    }
    if (code == TOKEN_NO_MEMORY) {
      lost_ = true;
      return;
    }
    // A token read again after a step back is the one read last.
    if (count_ > 0 && last_begin_ == begin && last_code_ == code) return;
    last_begin_ = begin;
    last_code_ = code;
    ++count_;
    if (pass_ == 1) Keep(code, begin, end);
  }

  void CommentRead(int32_t line, size_t begin, size_t end) override {
    if (line != line_) Enter(line);
    if (!has_comment_) {
      has_comment_ = true;
      comment_ = {Offset(begin), Offset(end)};
    }
  }

  // Every pass begins with a statement, so the pass is looked at here.
  void StatementBegun(int32_t address) override {
    if (GetPass() != pass_) {
      Leave();
      line_ = 0;
      pass_ = GetPass();
    }
    pending_address_ = address;
    placed_ = false;
    instruction_token_ = kNone;
    instruction_ = nullptr;
  }

  void Classify(TokenKind kind) override {
    if (pass_ == 1 && count_ > 0) a_.tokens.back().kind = kind;
  }

  void InstructionFound(const Instruction& row) override {
    if (count_ == 0) return;
    int index = static_cast<int>(&row - InstructionTable);
    if (pass_ == 1) {
      a_.tokens.back().kind =
          index < 16 ? TokenKind::kMnemonic : TokenKind::kDirective;
    }
    instruction_token_ = static_cast<uint32_t>(count_ - 1);
    instruction_ = &row;
    if (Line* line = Current()) line->row = static_cast<uint8_t>(index);
  }

  void StatementDone(int32_t address, int32_t count) override {
    Line* line = Current();
    if (line == nullptr) return;
    line->count = static_cast<int16_t>(count > 0 ? count : 0);
    if (pass_ != 2) return;
    line->listed = true;
    line->first_nibble = static_cast<uint32_t>(a_.nibbles.size());
    for (int32_t i = 0; i < line->count; ++i) {
      a_.nibbles.push_back({static_cast<uint8_t>(GetNibble(address + i)),
                            RoleOfNibble(*line->instruction(), i)});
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
    if (count_ > 0 && first_ < a_.tokens.size() &&
        a_.tokens[first_].kind == TokenKind::kLabelDefinition) {
      d.label = a_.tokens[first_].span;
    }
    if (Line* line = LineNumbered(line_number)) {
      line->diagnostic = static_cast<int32_t>(a_.diagnostics.size());
      line->count = 0;
      line->listed = false;
    }
    a_.diagnostics.push_back(std::move(d));
    placed_ = false;
  }

  size_t Mark() override { return Read(); }

  void OperandRead(size_t mark, int32_t value) override {
    last_operand_ = {mark, Read() >= 2 ? Read() - 2 : mark};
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
    Place(mark, Read() >= 2 ? Read() - 2 : mark, true, value);
  }

  void FaultAtOperand() override {
    if (placed_) return;
    Place(last_operand_.first, last_operand_.second, true, last_value_);
  }

  void FaultAtToken() override {
    if (placed_ || Read() == 0) return;
    Place(Read() - 1, Read() - 1, false, 0);
  }

  void FaultAtInstruction() override {
    if (placed_ || instruction_token_ == kNone) return;
    Place(instruction_token_, instruction_token_, false, 0);
  }

  // Ends the run: the last line read is done.
  void RunDone() {
    Leave();
    line_ = 0;
  }

 private:
  // The tokens read on the line so far, its end counted as one.
  size_t Read() const { return count_ + (ended_ ? 1 : 0); }

  Line* LineNumbered(int32_t number) {
    if (number < 1 || static_cast<size_t>(number) > a_.lines.size()) {
      return nullptr;
    }
    return &a_.lines[static_cast<size_t>(number) - 1];
  }
  Line* Current() { return LineNumbered(line_); }

  // A column of the current line as an offset. Columns past the line's
  // text, as the end of a line whose CR was dropped, stay at its end.
  uint32_t Offset(size_t column) const {
    return static_cast<uint32_t>(std::min<size_t>(line_begin_ + column, line_end_));
  }

  // Pass 1's tokens go into the analysis; a call of its own keeps the
  // vector's growth out of the common path's registers.
  [[gnu::noinline]] void Keep(int32_t code, size_t begin, size_t end) {
    a_.tokens.push_back({{Offset(begin), Offset(end)},
                         static_cast<uint16_t>(code), KindOfCode(code)});
  }

  // A new line is read: the last one is done.
  [[gnu::noinline]] void Enter(int32_t line) {
    Leave();
    line_ = line;
    count_ = 0;
    ended_ = false;
    lost_ = false;
    has_comment_ = false;
    Line* current = Current();
    if (current == nullptr) return;
    line_begin_ = current->text.begin;
    line_end_ = current->text.end;
    current->address = pending_address_;
    current->pass = static_cast<int8_t>(pass_);
    current->count = 0;
    current->listed = false;
    current->row = Line::kNoRow;
    current->has_operand = false;
    current->diagnostic = -1;
    if (pass_ == 1) {
      first_ = static_cast<uint32_t>(a_.tokens.size());
      current->first_token = first_;
    } else {
      first_ = current->first_token;
    }
  }

  void Leave() {
    Line* line = Current();
    if (line == nullptr || pass_ != 1) return;
    if (has_comment_) {
      a_.tokens.push_back({comment_, ';', TokenKind::kComment});
    }
    line->token_count = static_cast<uint32_t>(a_.tokens.size()) - first_;
  }

  void Place(size_t from, size_t to, bool has_value, int32_t value) {
    placed_ = true;
    fault_from_ = from;
    fault_to_ = std::max(from, to);
    fault_has_value_ = has_value;
    fault_value_ = value;
  }

  // The span and code of the token at an index of the current line.
  Span SpanAt(size_t index, int32_t* code) const {
    if (index >= count_) {
      *code = TOKEN_EOL;
      uint32_t at = Offset(end_column_);
      return {at, at};
    }
    const Token& token = a_.tokens[first_ + index];
    *code = token.code;
    return token.span;
  }

  void PlaceFault(Diagnostic* d) {
    if (lost_) {
      d->span = {line_begin_, line_end_};
      d->token_code = TOKEN_NO_MEMORY;
      return;
    }
    if (Read() == 0) {
      // Only the end of the input: the error is at the end of the text.
      uint32_t end = static_cast<uint32_t>(a_.text.size());
      d->span = {end, end};
      d->token_code = TOKEN_EOF;
      return;
    }
    size_t from = Read() - 1;
    size_t to = from;
    if (placed_) {
      from = std::min(fault_from_, Read() - 1);
      to = std::min(fault_to_, Read() - 1);
      d->has_value = fault_has_value_;
      d->value = fault_value_;
    }
    int32_t last_code;
    Span first = SpanAt(from, &d->token_code);
    Span last = SpanAt(to, &last_code);
    d->span = {first.begin, std::max(first.begin, last.end)};
    if (from > 0) SpanAt(from - 1, &d->previous_code);
    d->kind = from < count_ ? a_.tokens[first_ + from].kind : TokenKind::kOther;
  }

  Analysis& a_;
  int32_t pass_ = 0;
  int32_t line_ = 0;
  uint32_t line_begin_ = 0;
  uint32_t line_end_ = 0;
  uint32_t first_ = 0;  // the line's first token in the analysis
  size_t count_ = 0;    // its tokens read so far, the end not counted
  size_t last_begin_ = 0;
  int32_t last_code_ = 0;
  bool ended_ = false;  // its end was read
  size_t end_column_ = 0;
  bool lost_ = false;   // memory could not hold it
  bool has_comment_ = false;
  Span comment_;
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
// from the label table the run left. Pass 1 defines a label at each
// definition that no line error refused, in the order of the text, so the
// table, oldest first, is in that order too; references find their label
// through the analysis's own table of names.
void GatherLabels(Analysis* a) {
  std::vector<const Label*> table;
  for (const Label* label = GetLabels(); label != nullptr; label = label->next) {
    table.push_back(label);
  }
  std::reverse(table.begin(), table.end());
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
  size_t next = 0;
  for (const Token& token : a->tokens) {
    if (token.kind != TokenKind::kLabelDefinition || is_refused(token)) continue;
    if (next == table.size()) break;
    const Label* label = table[next++];
    std::string_view key = KeyOf(a->TextOf(token.span));
    if (std::string_view(label->name, label->length) != key) continue;
    LabelInfo info;
    info.definition = token.span;
    const Line& line = a->LineAt(token.span.begin);
    info.line = line.number;
    info.value = label->value;
    info.by_equ = line.instruction() != nullptr &&
                  EqualsIgnoringCase(line.instruction()->name, "equ") &&
                  line.diagnostic < 0;
    a->labels.push_back(info);
  }
  // Open addressing, at most half full.
  size_t size = 1;
  while (size < 2 * a->labels.size()) size *= 2;
  a->label_slots.assign(size, 0);
  for (uint32_t i = 0; i < a->labels.size(); ++i) {
    size_t slot = HashOf(a->NameOf(a->labels[i])) & (size - 1);
    while (a->label_slots[slot] != 0) slot = (slot + 1) & (size - 1);
    a->label_slots[slot] = i + 1;
  }
  // Each label's references, then its other definitions, in the order of
  // the text: counted, then placed.
  std::vector<uint32_t> owner(a->tokens.size(), kNone);
  for (uint32_t i = 0; i < a->tokens.size(); ++i) {
    const Token& token = a->tokens[i];
    bool reference = token.kind == TokenKind::kLabelReference;
    if (!reference && !(token.kind == TokenKind::kLabelDefinition && is_refused(token))) {
      continue;
    }
    const LabelInfo* label = a->FindLabel(KeyOf(a->TextOf(token.span)));
    if (label == nullptr) continue;
    LabelInfo& info = a->labels[static_cast<size_t>(label - a->labels.data())];
    ++(reference ? info.reference_count : info.redefinition_count);
    owner[i] = static_cast<uint32_t>(label - a->labels.data());
  }
  uint32_t total = 0;
  std::vector<uint32_t> filled_references(a->labels.size());
  std::vector<uint32_t> filled_redefinitions(a->labels.size());
  for (size_t k = 0; k < a->labels.size(); ++k) {
    LabelInfo& info = a->labels[k];
    info.first_reference = total;
    filled_references[k] = total;
    filled_redefinitions[k] = total + info.reference_count;
    total += info.reference_count + info.redefinition_count;
  }
  a->label_tokens.resize(total);
  for (uint32_t i = 0; i < a->tokens.size(); ++i) {
    if (owner[i] == kNone) continue;
    bool reference = a->tokens[i].kind == TokenKind::kLabelReference;
    uint32_t& at = reference ? filled_references[owner[i]]
                             : filled_redefinitions[owner[i]];
    a->label_tokens[at++] = i;
  }
}

// One run over the text, watched.
Analysis AnalyzeOnce(std::string text, std::string name, bool keep_listing) {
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
  watcher.RunDone();
  for (int32_t address = 0; address < OBJECT_SIZE; ++address) {
    a.image[static_cast<size_t>(address)] = static_cast<uint8_t>(GetNibble(address));
  }
  GatherLabels(&a);
  // Explaining may assemble lines of its own: the run's image and labels
  // are taken by now.
  ExplainDiagnostics(&a);
  return a;
}

}  // namespace

Analysis Analyze(std::string text, std::string name, bool keep_listing) {
  Analysis a = AnalyzeOnce(std::move(text), std::move(name), keep_listing);
  for (const Diagnostic& d : a.diagnostics) {
    if (d.pass != 1) continue;
    if (a.blocking_lines.empty() || a.blocking_lines.back() != d.line) {
      a.blocking_lines.push_back(d.line);
    }
  }
  if (!a.blocking_lines.empty()) {
    a.provisional = std::make_shared<const Analysis>(
        AnalyzeOnce(ProvisionalText(a), a.name, keep_listing));
  }
  return a;
}

std::string ProvisionalText(const Analysis& a) {
  std::string text = a.text;
  for (const Line& line : a.lines) {
    if (line.diagnostic < 0 || a.diagnostics[static_cast<size_t>(line.diagnostic)].pass != 1) {
      continue;
    }
    // The label that pass 1 defined on the line stays, with its colon.
    Span keep;
    const Token* tokens = a.tokens.data() + line.first_token;
    if (line.token_count > 0 && tokens[0].kind == TokenKind::kLabelDefinition) {
      const LabelInfo* label = a.LabelOf(tokens[0]);
      if (label != nullptr && label->definition == tokens[0].span) {
        keep = tokens[0].span;
        if (line.token_count > 1 && tokens[1].code == ':') keep.end = tokens[1].span.end;
      }
    }
    for (uint32_t i = line.text.begin; i < line.text.end; ++i) {
      if (i < keep.begin || i >= keep.end) text[i] = ' ';
    }
  }
  return text;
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
