// Where the listing and the messages go: a stdio stream for the command
// line, a string for a caller that keeps the whole run in memory.
#ifndef NIBL_OBJECT_SINK_H_
#define NIBL_OBJECT_SINK_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace nibl {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view text) = 0;
  // Hands on what is buffered, so that two sinks on one screen interleave
  // in the order they were written.
  virtual void Flush() {}
};

// A stdio stream. A failed write is remembered, not reported: the caller
// decides what a lost listing means.
class FileSink : public Sink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  void Write(std::string_view text) override;
  void Flush() override;
  // The errno of the first write or flush that failed since the last call,
  // or 0; the call clears it.
  int TakeError();

 private:
  std::FILE* file_;
  int error_ = 0;
};

// A text too long for a string is memory that cannot be had: it throws
// std::bad_alloc, as running out would, never std::length_error.
class StringSink : public Sink {
 public:
  void Write(std::string_view text) override;
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Gathers many small writes and hands them on to another sink in large
// ones: a listing line is cheaper to copy than to hand on by itself.
// Flush hands on what is gathered and flushes the other sink; Drain only
// hands it on, as does going out of scope. It allocates nothing.
class GatheringSink : public Sink {
 public:
  explicit GatheringSink(Sink* out) : out_(out) {}
  GatheringSink(const GatheringSink&) = delete;
  GatheringSink& operator=(const GatheringSink&) = delete;
  ~GatheringSink() override;

  void Write(std::string_view text) override {
    if (text.size() <= kSize - used_) {
      text.copy(buffer_ + used_, text.size());
      used_ += text.size();
    } else {
      WriteLong(text);
    }
  }
  void Flush() override;
  void Drain();

 private:
  static constexpr size_t kSize = 64 * 1024;
  void WriteLong(std::string_view text);

  Sink* out_;
  size_t used_ = 0;
  char buffer_[kSize];
};

}  // namespace nibl

#endif  // NIBL_OBJECT_SINK_H_
