#include "service/findings.h"

#include <string_view>

#include "service/explain.h"
#include "service/reference.h"
#include "source/errors.h"

namespace nibl {
namespace {

// "Syntax error." of "nibl: prog.asm: Line 3: Syntax error.": the place
// is the editor's to show.
std::string ShortMessage(const Analysis& a, const Diagnostic& d) {
  std::string prefix = "nibl: " + a.name + ": Line " + std::to_string(d.line) + ": ";
  if (d.message.compare(0, prefix.size(), prefix) == 0) {
    return d.message.substr(prefix.size());
  }
  return d.message;
}

Finding OfError(const Analysis& a, const Diagnostic& d) {
  Finding f;
  f.name = LineErrorName(d.code);
  f.span = d.span;
  f.message = ShortMessage(a, d);
  f.explanation = d.explanation;
  f.related = d.related;
  f.fixes = d.fixes;
  return f;
}

bool IsDataRow(const Instruction* row) {
  return row != nullptr &&
         (std::string_view(row->name) == "dn" || std::string_view(row->name) == "ds");
}

// A label alone on its line names data when the next statement is dn or
// ds, as `table:` above a list does.
bool NamesData(const Analysis& a, const Line& line) {
  if (IsDataRow(line.instruction())) return true;
  if (line.row != Line::kNoRow) return false;
  for (size_t i = static_cast<size_t>(line.number); i < a.lines.size(); ++i) {
    const Line& next = a.lines[i];
    bool empty = true;
    for (uint32_t t = 0; t < next.token_count; ++t) {
      if (a.tokens[next.first_token + t].kind != TokenKind::kComment) empty = false;
    }
    if (empty) continue;
    return IsDataRow(next.instruction());
  }
  return false;
}

// The statements without an operand that a lone label is one edit away
// from, the way the language compares them: `kaa` is `ka` mistyped.
std::vector<const Instruction*> MnemonicsLike(std::string_view word) {
  std::string folded(word);
  for (char& c : folded) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  std::vector<const Instruction*> rows;
  for (int i = 0; i < INSTRUCTION_COUNT; ++i) {
    const Instruction& row = InstructionTable[i];
    if (row.parser1 != nullptr || std::string_view(row.name) == "dn") continue;
    if (EditDistance(folded, row.name, 1) == 1) rows.push_back(&row);
  }
  return rows;
}

// A label that stands where a mnemonic would: first on its line, with no
// colon and nothing after it.
bool StandsAlone(const Analysis& a, const Line& line, const LabelInfo& label) {
  if (line.token_count == 0) return false;
  const Token* tokens = a.tokens.data() + line.first_token;
  if (tokens[0].span != label.definition) return false;
  return line.token_count == 1 ||
         (line.token_count == 2 && tokens[1].kind == TokenKind::kComment);
}

std::string Words(const std::vector<const Instruction*>& rows) {
  std::string words;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) words += i + 1 == rows.size() ? " or " : ", ";
    words += "`" + std::string(rows[i]->name) + "`";
  }
  return words;
}

void AddHints(const Analysis& a, std::vector<Finding>* out) {
  for (const LabelInfo& label : a.labels) {
    if (label.reference_count != 0) continue;
    const Line& line = a.lines[static_cast<size_t>(label.line) - 1];
    // A label on a faulty line is the error's business: often a misspelt
    // mnemonic, taken as a label.
    if (line.diagnostic >= 0) continue;
    std::string name(a.NameOf(label));
    Finding f;
    f.span = label.definition;
    std::vector<const Instruction*> rows;
    if (label.redefinition_count == 0 && StandsAlone(a, line, label)) {
      rows = MnemonicsLike(name);
    }
    if (!rows.empty()) {
      f.severity = Finding::kWarning;
      f.name = "mnemonic-label";
      bool directive = std::string_view(rows[0]->name) == "end";
      f.message = "`" + name + "` is taken as a label: did you mean the " +
                  (directive ? "directive " : "mnemonic ") + Words(rows) + "?";
      f.explanation =
          "A name at the start of a line that is no mnemonic or directive is a "
          "label, so this line stores nothing. Write " + Words(rows) +
          " instead, or put a colon after the label (`" + name +
          ":`) where a label is meant.";
      for (const Instruction* row : rows) {
        std::string text = LikeCase(name, row->name);
        f.fixes.push_back({"Write `" + text + "`", {{label.definition, text}}});
      }
      out->push_back(std::move(f));
      continue;
    }
    if (NamesData(a, line)) continue;
    f.severity = Finding::kHint;
    f.name = "unused-label";
    f.message = "No line names `" + name + "`.";
    f.unnecessary = true;
    out->push_back(std::move(f));
  }
}

}  // namespace

std::string ProvisionalNote(const Analysis& a) {
  const std::vector<int32_t>& lines = a.blocking_lines;
  if (lines.empty()) return {};
  constexpr size_t kNamed = 3;
  std::string text = "(provisional, until line";
  if (lines.size() > 1) text += 's';
  text += ' ';
  size_t named = std::min(lines.size(), kNamed);
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == named && lines.size() == named ? " and " : ", ";
    text += std::to_string(lines[i]);
  }
  if (lines.size() > named) {
    text += " and " + std::to_string(lines.size() - named) + " more";
  }
  text += lines.size() > 1 ? " are fixed)" : " is fixed)";
  return text;
}

std::vector<Finding> Findings(const Analysis& a) {
  std::vector<Finding> out;
  out.reserve(a.diagnostics.size());
  for (const Diagnostic& d : a.diagnostics) out.push_back(OfError(a, d));
  // A message that is no line's (the run could not go on) stands at the
  // start of the text. The line errors' own are skipped whole: a source
  // name may hold a line feed.
  std::string_view messages = a.assembly.messages;
  size_t next = 0;
  for (size_t start = 0; start < messages.size();) {
    if (next < a.diagnostics.size()) {
      std::string_view own = a.diagnostics[next].message;
      if (messages.substr(start, own.size()) == own &&
          messages.substr(start + own.size(), 1) == "\n") {
        ++next;
        start += own.size() + 1;
        continue;
      }
    }
    size_t end = messages.find('\n', start);
    if (end == std::string_view::npos) end = messages.size();
    std::string_view line = messages.substr(start, end - start);
    if (!line.empty()) {
      Finding f;
      f.name = line.ends_with("Not enough memory.") ? "not-enough-memory"
               : line.ends_with("InitObject: failed.") ? "init-object-failed"
                                                        : "unknown-error";
      std::string prefix = "nibl: " + a.name + ": ";
      if (line.starts_with(prefix)) {
        line.remove_prefix(prefix.size());
      } else if (line.starts_with("nibl: ")) {
        line.remove_prefix(6);
      }
      f.message = std::string(line);
      out.push_back(std::move(f));
    }
    start = end + 1;
  }
  if (a.provisional != nullptr) {
    std::string note = " " + ProvisionalNote(a);
    for (const Diagnostic& d : a.provisional->diagnostics) {
      const Line& line = a.LineAt(d.span.begin);
      if (line.diagnostic >= 0) continue;  // a line reduced, or the run's own
      Finding f = OfError(*a.provisional, d);
      f.severity = Finding::kWarning;
      f.message += note;
      f.provisional = true;
      out.push_back(std::move(f));
    }
  }
  AddHints(a, &out);
  return out;
}

}  // namespace nibl
