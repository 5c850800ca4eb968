// The language server's framing: messages in, each a header block with a
// Content-Length and a JSON body, and messages out. Nothing here knows
// what a message means; server.h does.
#ifndef NIBL_LSP_PROTOCOL_H_
#define NIBL_LSP_PROTOCOL_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace nibl::lsp {

// The largest body the server takes: past it a message is read to its end
// and dropped, unheld. A 100 MB document fits, with its escapes.
inline constexpr size_t kMaxMessage = size_t{256} << 20;
// A header block longer than this is not one.
inline constexpr size_t kMaxHeaders = size_t{16} << 10;

// Where the bytes come from: at least one byte per call, and 0 only at the
// end of the input (or when reading failed).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t Read(char* buffer, size_t size) = 0;
};

// Bytes held in memory, given a few at a time so that every path through
// the reader is taken, as a pipe would.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes, size_t chunk = 65536)
      : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}
  size_t Read(char* buffer, size_t size) override;

 private:
  std::string_view bytes_;
  size_t chunk_;
};

// What the reader found next.
struct Frame {
  enum Kind {
    kMessage,   // `body` holds a message's bytes
    kOversize,  // a body past the bound, dropped: `size` bytes of it
    kGarbage,   // bytes that were no message, skipped
    kEnd,       // the input ended
  };
  Kind kind = kEnd;
  std::string body;
  // For the log: what was wrong with the frame, when something was (a
  // Content-Length that was missing or did not match the body, bytes
  // skipped before it, an input that ended inside it).
  std::string problem;
  size_t size = 0;
  // The start of an oversize body, which may name its id and method.
  std::string head;
};

// Reads messages one after another. The body of a message is the JSON
// value after its headers: it ends where that value's outermost bracket
// closes, so a Content-Length that is too small or too large costs that
// message nothing and the next one is still found. A body that is no JSON
// object or array is as long as its Content-Length says. Bytes that are no
// header are skipped up to the next "Content-Length:".
class MessageReader {
 public:
  explicit MessageReader(ByteSource* source, size_t limit = kMaxMessage)
      : source_(source), limit_(limit) {}
  Frame Next();
  // True when the bytes read so far hold a whole message by its
  // Content-Length, which Next() then returns without reading more. False
  // says nothing of what the input holds.
  bool HasMessage() const;

 private:
  bool Fill();  // false at the end of the input
  bool SkipToLengthHeader(size_t* skipped);
  bool ReadHeaders(Frame* frame, size_t* length, bool* has_length);
  void ReadJsonBody(Frame* frame, size_t length, bool has_length);
  void ReadCountedBody(Frame* frame, size_t length);
  void Keep(Frame* frame, const char* bytes, size_t size);

  ByteSource* source_;
  size_t limit_;
  std::string buffer_;
  std::unique_ptr<char[]> block_;
  size_t pos_ = 0;
  bool ended_ = false;
};

// A message framed for sending: its header, then the body.
std::string FrameMessage(std::string_view body);

}  // namespace nibl::lsp

#endif  // NIBL_LSP_PROTOCOL_H_
