#include "service/format.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/observer.h"
#include "source/source.h"

namespace nibl {
namespace {

constexpr uint64_t kMnemonicColumn = 8;
constexpr uint64_t kOperandColumn = 16;
constexpr uint64_t kCommentColumn = 32;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A line's parts, as spans of the document: each field runs from its first
// token to its last, with whatever stood between them.
struct Parts {
  std::optional<Span> label;  // the label with its colon
  std::optional<Span> mnemonic;
  std::optional<Span> operand;
  std::optional<Span> comment;
  uint32_t line_begin = 0;
};

// The parts of a line that may be laid out again, or nothing when it must
// stay as it is: only a line that pass 1 read whole, every byte of it a
// blank or inside a token, and whose tokens are in the order a statement
// takes them.
std::optional<Parts> PartsOf(const Analysis& a, const Line& line) {
  if (line.pass == 0) return std::nullopt;
  if (line.diagnostic >= 0 &&
      a.diagnostics[static_cast<size_t>(line.diagnostic)].pass == 1) {
    return std::nullopt;
  }
  // A line's text stops short of its line end only at a 1Ah byte, which
  // ends the input: the rest of such a line stays as it is.
  uint32_t after = line.text.end;
  if (after < a.text.size() && a.text[after] == '\r') ++after;
  if (after < a.text.size() && a.text[after] != '\n') return std::nullopt;
  std::string_view text = a.TextOf(line.text);
  // Control bytes other than the tab (a NUL, a CR, 1Ah that ends the input)
  // are left where they are, even in a comment: an editor may read a lone
  // CR as a line end, and the scanner stops at 1Ah.
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return std::nullopt;
  }

  const Token* tokens = a.tokens.data() + line.first_token;
  const uint32_t count = line.token_count;
  // The tokens and the blanks between them must make up the whole line.
  uint32_t at = line.text.begin;
  for (uint32_t i = 0; i < count; ++i) {
    const Token& token = tokens[i];
    if (token.span.begin < at || token.span.end <= token.span.begin ||
        token.span.end > line.text.end) {
      return std::nullopt;
    }
    for (uint32_t j = at; j < token.span.begin; ++j) {
      if (!IsBlank(a.text[j])) return std::nullopt;
    }
    bool comment = token.kind == TokenKind::kComment;
    if (comment != (token.code == ';') ||
        (comment && (i + 1 != count || a.text[token.span.begin] != ';'))) {
      return std::nullopt;
    }
    // A character token that is no operator or "$" (a NUL, a stray CR, a
    // form feed, a byte above 7Fh) is something no statement accepts, so
    // its line is not one to touch.
    if (token.code < 0x100 && !comment && token.kind != TokenKind::kOperator &&
        token.kind != TokenKind::kLocation) {
      return std::nullopt;
    }
    // A malformed number is always refused; no other code is a token.
    if (token.code >= 0x100 && token.code != TOKEN_NAME &&
        token.code != TOKEN_NUMBER) {
      return std::nullopt;
    }
    at = token.span.end;
  }
  for (uint32_t j = at; j < line.text.end; ++j) {
    if (!IsBlank(a.text[j])) return std::nullopt;
  }

  Parts parts;
  uint32_t i = 0;
  uint32_t code_end = count;
  if (count > 0 && tokens[count - 1].kind == TokenKind::kComment) {
    parts.comment = tokens[count - 1].span;
    code_end = count - 1;
  }
  if (i < code_end && tokens[i].kind == TokenKind::kLabelDefinition) {
    parts.label = tokens[i].span;
    ++i;
    if (i < code_end && tokens[i].code == ':') {
      parts.label->end = tokens[i].span.end;
      ++i;
    }
  }
  if (i < code_end && (tokens[i].kind == TokenKind::kMnemonic ||
                       tokens[i].kind == TokenKind::kDirective)) {
    parts.mnemonic = tokens[i].span;
    ++i;
  }
  if (i < code_end) {
    // An operand belongs to a mnemonic; a name where a statement has none
    // means the line was read in a way this does not know.
    if (!parts.mnemonic) return std::nullopt;
    for (uint32_t j = i; j < code_end; ++j) {
      TokenKind kind = tokens[j].kind;
      if (kind == TokenKind::kLabelDefinition ||
          kind == TokenKind::kMnemonic || kind == TokenKind::kDirective) {
        return std::nullopt;
      }
    }
    parts.operand = Span{tokens[i].span.begin, tokens[code_end - 1].span.end};
  }
  parts.line_begin = line.text.begin;
  return parts;
}

// Writes a line out while counting its columns the way the client shows
// them, tabs included.
class LineWriter {
 public:
  explicit LineWriter(const FormatOptions& options)
      : tab_(options.tab_size == 0 ? 8 : options.tab_size),
        spaces_(options.insert_spaces) {}

  void Write(std::string_view text) {
    for (char c : text) column_ = Advance(column_, c);
    out_ += text;
  }

  // Blanks up to `column`. Where the line already reaches it, `separate`
  // still parts the fields: by one blank, or with tabs to the next stop.
  void MoveTo(uint64_t column, bool separate) {
    if (column_ >= column) {
      if (!separate) return;
      Write(spaces_ ? " " : "\t");
      return;
    }
    if (!spaces_) {
      while (NextStop(column_) <= column) Write("\t");
    }
    while (column_ < column) Write(" ");
  }

  uint64_t Advance(uint64_t column, char c) const {
    return c == '\t' ? NextStop(column) : column + 1;
  }

  std::string& text() { return out_; }

 private:
  uint64_t NextStop(uint64_t column) const {
    return (column / tab_ + 1) * tab_;
  }

  const uint64_t tab_;
  const bool spaces_;
  uint64_t column_ = 0;
  std::string out_;
};

std::string Layout(const Analysis& a, const Parts& parts,
                   const FormatOptions& options) {
  LineWriter writer(options);
  if (parts.label) writer.Write(a.TextOf(*parts.label));
  if (parts.mnemonic) {
    writer.MoveTo(kMnemonicColumn, parts.label.has_value());
    writer.Write(a.TextOf(*parts.mnemonic));
  }
  if (parts.operand) {
    writer.MoveTo(kOperandColumn, true);
    writer.Write(a.TextOf(*parts.operand));
  }
  if (parts.comment) {
    std::string_view comment = a.TextOf(*parts.comment);
    while (!comment.empty() && IsBlank(comment.back())) comment.remove_suffix(1);
    if (parts.label || parts.mnemonic) {
      writer.MoveTo(kCommentColumn, true);
    } else {
      // A comment alone keeps its column: the examples start theirs at the
      // line's start, and one that goes on from the comment of the line
      // above stays under it.
      uint64_t column = 0;
      for (uint32_t j = parts.line_begin; j < parts.comment->begin; ++j) {
        column = writer.Advance(column, a.text[j]);
      }
      writer.MoveTo(column, false);
    }
    writer.Write(comment);
  }
  return std::move(writer.text());
}

}  // namespace

std::vector<Edit> Format(const Analysis& analysis,
                         const FormatOptions& options, Span range) {
  std::vector<Edit> edits;
  if (!RanToItsLines(analysis)) return edits;
  uint32_t size = static_cast<uint32_t>(analysis.text.size());
  uint32_t begin = std::min(range.begin, size);
  uint32_t end = std::min(range.end, size);
  if (end < begin) std::swap(begin, end);
  size_t first = static_cast<size_t>(analysis.LineAt(begin).number - 1);
  size_t last = static_cast<size_t>(analysis.LineAt(end).number - 1);
  // A selection of whole lines ends at the start of the next one, which it
  // does not mean to take.
  if (last > first && end > begin && analysis.lines[last].text.begin == end) {
    --last;
  }
  for (size_t i = first; i <= last; ++i) {
    const Line& line = analysis.lines[i];
    std::optional<Parts> parts = PartsOf(analysis, line);
    if (!parts) continue;
    std::string text = Layout(analysis, *parts, options);
    // A last line without a line end is a line of the listing only while
    // it holds something: its blanks stay.
    if (text.empty() && i + 1 == analysis.lines.size()) continue;
    if (text != analysis.TextOf(line.text)) {
      edits.push_back({line.text, std::move(text)});
    }
  }
  return edits;
}

// The run ended for its line errors alone, or cleanly: a run that memory
// cut short may have read less than its lines show.
bool RanToItsLines(const Analysis& a) {
  if (a.lines.empty()) return false;
  size_t at = 0;
  std::string_view messages = a.assembly.messages;
  for (const Diagnostic& d : a.diagnostics) {
    if (messages.substr(at, d.message.size()) != d.message ||
        messages.substr(at + d.message.size(), 1) != "\n") {
      return false;
    }
    at += d.message.size() + 1;
  }
  return at == messages.size();
}

}  // namespace nibl
