#include "lsp/protocol.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace nibl::lsp {
namespace {

constexpr size_t kChunk = 65536;
// An oversize body keeps this much of its start, where a client writes the
// id and the method.
constexpr size_t kHead = 65536;
constexpr std::string_view kLengthName = "content-length";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// A header's name is an HTTP token.
bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// A byte count, or false for anything else (a sign, a blank inside, more
// digits than any size).
bool ParseLength(std::string_view text, size_t* length) {
  text = Trim(text);
  if (text.empty() || text.size() > 18) return false;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  // A 32-bit size type cannot hold every 18-digit count.
  if (text.size() > 9 && value / 10 < 100000000) return false;
  *length = value;
  return true;
}

// Where "content-length:" starts in the bytes, in any case, or npos.
size_t FindLengthHeader(std::string_view bytes) {
  const size_t n = kLengthName.size() + 1;
  for (size_t i = 0; i + n <= bytes.size(); ++i) {
    if (Lower(bytes[i]) == 'c' && bytes[i + n - 1] == ':' &&
        EqualsFolded(bytes.substr(i, n - 1), kLengthName)) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The first quote, backslash or line end in the bytes, or their size. A
// body's text has an escape every line, so a table beats a search here.
size_t StringStop(const char* bytes, size_t size) {
  static const auto kStops = [] {
    std::array<bool, 256> stops{};
    for (unsigned char c : {'"', '\\', '\n', '\r'}) stops[c] = true;
    return stops;
  }();
  size_t i = 0;
  while (i < size && !kStops[static_cast<unsigned char>(bytes[i])]) ++i;
  return i;
}

}  // namespace

size_t StringSource::Read(char* buffer, size_t size) {
  size_t n = std::min({size, chunk_, bytes_.size()});
  std::memcpy(buffer, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

bool MessageReader::Fill() {
  if (ended_) return false;
  buffer_.erase(0, pos_);
  pos_ = 0;
  // Read into a block of its own: a pipe gives a few bytes at a time, and
  // growing the buffer by a whole block for each would clear it each time.
  if (!block_) block_ = std::make_unique<char[]>(kChunk);
  size_t got = source_->Read(block_.get(), kChunk);
  buffer_.append(block_.get(), got);
  if (got == 0) ended_ = true;
  return got != 0;
}

void MessageReader::Keep(Frame* frame, const char* bytes, size_t size) {
  if (frame->kind == Frame::kMessage && frame->body.size() + size > limit_) {
    // Past the bound: what came so far is the head, and the rest is
    // counted only.
    frame->kind = Frame::kOversize;
    frame->head = std::move(frame->body);
    frame->head.append(bytes, std::min(size, kHead - std::min(kHead, frame->head.size())));
    if (frame->head.size() > kHead) frame->head.resize(kHead);
    frame->body = std::string();
  }
  frame->size += size;
  if (frame->kind == Frame::kMessage) frame->body.append(bytes, size);
}

Frame MessageReader::Next() {
  Frame frame;
  frame.kind = Frame::kMessage;
  size_t length = 0;
  bool has_length = false;
  if (!ReadHeaders(&frame, &length, &has_length)) return frame;
  if (pos_ == buffer_.size() && !Fill()) {
    frame.kind = Frame::kGarbage;
    frame.problem += "the input ended after a message's headers";
    return frame;
  }
  char first = buffer_[pos_];
  if (first == '{' || first == '[') {
    ReadJsonBody(&frame, length, has_length);
  } else if (has_length) {
    ReadCountedBody(&frame, length);
  } else {
    // No length and no JSON: nothing tells where it ends. The headers are
    // looked for again from here.
    frame.kind = Frame::kGarbage;
    frame.problem += "a message without Content-Length, whose body is no JSON";
  }
  return frame;
}

bool MessageReader::HasMessage() const {
  std::string_view rest = std::string_view(buffer_).substr(pos_);
  size_t at = rest.find_first_not_of("\r\n");  // blank lines between messages
  if (at == std::string_view::npos) return false;
  size_t length = 0;
  bool has_length = false;
  for (;;) {
    size_t lf = rest.find('\n', at);
    if (lf == std::string_view::npos || lf > kMaxHeaders) return false;
    std::string_view line = rest.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = lf + 1;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        EqualsFolded(line.substr(0, colon), kLengthName) &&
        ParseLength(line.substr(colon + 1), &length)) {
      has_length = true;
    }
  }
  return has_length && rest.size() - at >= length;
}

// Skips bytes that are no header, up to the next Content-Length, which
// starts the next message's headers; the byte at pos_ is skipped in any
// case. False when the input ended first.
bool MessageReader::SkipToLengthHeader(size_t* skipped) {
  size_t from = pos_ + 1;
  for (;;) {
    if (from < buffer_.size()) {
      size_t at = FindLengthHeader(std::string_view(buffer_).substr(from));
      if (at != std::string_view::npos) {
        *skipped += from + at - pos_;
        pos_ = from + at;
        return true;
      }
    }
    // Keep a tail that may be the start of the name.
    size_t keep = std::min(buffer_.size() - pos_, kLengthName.size());
    *skipped += buffer_.size() - keep - pos_;
    pos_ = buffer_.size() - keep;
    if (!Fill()) {
      *skipped += buffer_.size() - pos_;
      pos_ = buffer_.size();
      return false;
    }
    from = pos_;
  }
}

// Reads a header block up to its empty line. False, with `frame` telling
// why, when no message follows: the end of the input, or bytes that were
// no header up to it.
bool MessageReader::ReadHeaders(Frame* frame, size_t* length,
                                bool* has_length) {
  size_t skipped = 0;
  size_t header_bytes = 0;
  bool any = false;
  for (;;) {
    size_t lf = buffer_.find('\n', pos_);
    bool header = false;
    if (lf == std::string::npos) {
      if (buffer_.size() - pos_ <= kMaxHeaders && Fill()) continue;
      if (ended_) {
        if (pos_ == buffer_.size() && skipped == 0 && !any) {
          frame->kind = Frame::kEnd;
          return false;
        }
        frame->kind = Frame::kGarbage;
        frame->size = skipped + buffer_.size() - pos_;
        frame->problem = "the input ended inside a message's headers";
        pos_ = buffer_.size();
        return false;
      }
      // A line longer than any header block: no header.
    } else {
      std::string_view line(buffer_.data() + pos_, lf - pos_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      header_bytes += lf + 1 - pos_;
      if (line.empty()) {
        pos_ = lf + 1;
        if (!any) {  // blank lines between messages
          header_bytes = 0;
          continue;
        }
        if (!*has_length) frame->problem += "a message without Content-Length; ";
        if (skipped > 0) {
          frame->problem += std::to_string(skipped) +
                            " bytes that were no message were skipped before it; ";
        }
        return true;
      }
      size_t colon = line.find(':');
      header = colon != std::string_view::npos && colon > 0 &&
               header_bytes <= kMaxHeaders;
      for (size_t i = 0; header && i < colon; ++i) header = IsTokenChar(line[i]);
      if (header) {
        if (EqualsFolded(line.substr(0, colon), kLengthName)) {
          std::string_view value = line.substr(colon + 1);
          if (ParseLength(value, length)) {
            *has_length = true;
          } else {
            frame->problem += "Content-Length `" +
                              std::string(Trim(value).substr(0, 40)) +
                              "` is no byte count; ";
          }
        }
        any = true;
        pos_ = lf + 1;
        continue;
      }
    }
    // What came so far is no message: the headers start again.
    frame->problem.clear();
    *has_length = false;
    any = false;
    header_bytes = 0;
    if (!SkipToLengthHeader(&skipped)) {
      frame->kind = Frame::kGarbage;
      frame->size = skipped;
      frame->problem = "bytes that were no message, up to the end of the input";
      return false;
    }
  }
}

void MessageReader::ReadJsonBody(Frame* frame, size_t length, bool has_length) {
  // Bytes that JSON never holds where they stand end a broken body: a line
  // end inside a string, a letter C outside one (the next message's
  // Content-Length).
  if (has_length && length <= limit_) frame->body.reserve(length);
  int64_t depth = 0;
  bool in_string = false;
  bool escape = false;
  size_t taken = 0;
  for (;;) {
    if (pos_ == buffer_.size() && !Fill()) {
      frame->problem += "the input ended inside a message";
      return;
    }
    const char* bytes = buffer_.data() + pos_;
    size_t available = buffer_.size() - pos_;
    size_t i = 0;
    bool done = false;
    bool broken = false;
    for (; i < available; ++i) {
      if (in_string) {
        // The bulk of a large body is inside strings.
        if (escape) {
          escape = false;
          continue;
        }
        size_t stop = StringStop(bytes + i, available - i);
        i += stop;
        if (i == available) break;
        char s = bytes[i];
        if (s == '\\') {
          escape = true;
        } else if (s == '"') {
          in_string = false;
        } else {
          broken = true;
          break;
        }
        continue;
      }
      char c = bytes[i];
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) {
          ++i;
          done = true;
          break;
        }
      } else if (c == 'C' || c == 'c') {
        broken = true;
        break;
      }
    }
    Keep(frame, bytes, i);
    taken += i;
    pos_ += i;
    if (broken) {
      frame->problem += "a message whose JSON does not end where it should";
      if (in_string && frame->kind == Frame::kMessage) {
        // An open string ran into the next message's header: that header
        // goes back to be read.
        std::string& body = frame->body;
        size_t at = std::string_view(body).rfind('"');
        size_t header = FindLengthHeader(std::string_view(body).substr(at + 1));
        if (at != std::string::npos && header != std::string_view::npos) {
          header += at + 1;
          buffer_.insert(pos_, body, header, std::string::npos);
          frame->size -= body.size() - header;
          body.resize(header);
        }
      }
      return;
    }
    if (done) break;
  }
  if (!has_length) return;
  // Blanks after the value that the length counts belong to it.
  while (taken < length && pos_ < buffer_.size() &&
         std::strchr(" \t\r\n", buffer_[pos_]) != nullptr) {
    ++pos_;
    ++taken;
  }
  if (taken != length) {
    frame->problem += "Content-Length was " + std::to_string(length) +
                      ", the body " + std::to_string(taken) + " bytes";
  }
}

void MessageReader::ReadCountedBody(Frame* frame, size_t length) {
  size_t left = length;
  while (left > 0) {
    if (pos_ == buffer_.size() && !Fill()) {
      frame->problem += "the input ended inside a message";
      return;
    }
    size_t n = std::min(left, buffer_.size() - pos_);
    Keep(frame, buffer_.data() + pos_, n);
    pos_ += n;
    left -= n;
  }
}

std::string FrameMessage(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace nibl::lsp
