// Where the listing and the messages go: a stdio stream for the command
// line, a string for a caller that keeps the whole run in memory.
#ifndef NIBL_OBJECT_SINK_H_
#define NIBL_OBJECT_SINK_H_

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

class StringSink : public Sink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace nibl

#endif  // NIBL_OBJECT_SINK_H_
