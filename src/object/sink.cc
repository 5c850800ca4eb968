#include "object/sink.h"

#include <cerrno>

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

}  // namespace nibl
