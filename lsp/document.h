// An open document's text as the protocol sees it: lines parted by LF,
// CR LF or a lone CR, positions counted in UTF-16 code units or in bytes,
// and edits at those positions. A byte that is no part of a well-formed
// UTF-8 sequence counts as a character of its own, one code unit long,
// as a decoder's replacement character would (a client's text, coming as
// JSON, has none). nibl's own line numbers, which count LF
// alone, stay with the analysis.
#ifndef NIBL_LSP_DOCUMENT_H_
#define NIBL_LSP_DOCUMENT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nibl::lsp {

enum class Encoding { kUtf16, kUtf8 };

struct Position {
  uint32_t line = 0;
  uint32_t character = 0;
  bool operator==(const Position&) const = default;
};

// Where each protocol line starts, kept beside the text it was made for.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text = {}) { Build(text); }
  void Build(std::string_view text);
  // The text changed: bytes [begin, end) of the old text became `size`
  // bytes; `text` is the new one. Costs the changed lines, and a shift of
  // the starts after them.
  void Replace(std::string_view text, uint32_t begin, uint32_t end,
               uint32_t size);

  uint32_t line_count() const { return static_cast<uint32_t>(starts_.size()); }
  uint32_t LineStart(uint32_t line) const { return starts_[line]; }
  // The end of a line's text, before its line end.
  uint32_t LineEnd(std::string_view text, uint32_t line) const;
  // The line that holds the offset.
  uint32_t LineOf(uint32_t offset) const;

  bool operator==(const LineIndex&) const = default;

  // The position of a byte offset. An offset inside a character stands
  // after that character, or before it for the start of a span: a span
  // that cuts a character covers all of it, as the scanner's are apt to
  // (it takes each byte past 7fh as a token of its own).
  Position ToPosition(std::string_view text, uint32_t offset,
                       Encoding encoding, bool start = false) const;
  // The byte offset of a position. A character past the line's end is
  // its end (as the protocol says), and one inside a character (half a
  // surrogate pair, a byte inside a UTF-8 sequence) is that character's
  // start. False for a line past the last; the line after the last, at
  // character 0, is the end of the text.
  bool ToOffset(std::string_view text, Position position, Encoding encoding,
                uint32_t* offset) const;

 private:
  std::vector<uint32_t> starts_;
};

// Converts offsets that mostly come in the order of the text, each from
// where the last one was, so that many on one long line cost that line
// once.
class PositionCursor {
 public:
  PositionCursor(std::string_view text, const LineIndex& index,
                 Encoding encoding)
      : text_(text), index_(index), encoding_(encoding) {}
  // As LineIndex::ToPosition.
  Position At(uint32_t offset, bool start = false);

 private:
  std::string_view text_;
  const LineIndex& index_;
  Encoding encoding_;
  bool valid_ = false;
  uint32_t line_ = 0;
  uint32_t offset_ = 0;
  uint32_t units_ = 0;
};

// The last component of a document's path, percent-decoded: the name that
// `nibl NAME`, run in the document's directory, puts in its messages.
std::string SourceNameOfUri(std::string_view uri);

}  // namespace nibl::lsp

#endif  // NIBL_LSP_DOCUMENT_H_
