#include "object/sink.h"

#include <cerrno>
#include <new>

namespace nibl {

void FileSink::Write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() &&
      error_ == 0) {
    error_ = errno != 0 ? errno : EIO;
  }
}

void FileSink::Flush() {
  if (std::fflush(file_) != 0 && error_ == 0) {
    error_ = errno != 0 ? errno : EIO;
  }
}

int FileSink::TakeError() {
  int error = error_;
  error_ = 0;
  return error;
}

void StringSink::Write(std::string_view text) {
  if (text.size() > text_.max_size() - text_.size()) throw std::bad_alloc();
  text_.append(text);
}

GatheringSink::~GatheringSink() {
  // Left early by an exception, the other sink may have no memory left to
  // take the rest: what it cannot take is dropped, as its own write would.
  try {
    Drain();
  } catch (...) {
  }
}

void GatheringSink::Drain() {
  if (used_ == 0) return;
  size_t used = used_;
  used_ = 0;
  out_->Write({buffer_, used});
}

void GatheringSink::Flush() {
  Drain();
  out_->Flush();
}

void GatheringSink::WriteLong(std::string_view text) {
  Drain();
  if (text.size() >= kSize) {
    out_->Write(text);
  } else {
    text.copy(buffer_, text.size());
    used_ = text.size();
  }
}

}  // namespace nibl
