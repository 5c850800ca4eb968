#include "lsp/outbox.h"

#include <utility>

namespace nibl::lsp {

Outbox::Outbox(Write write) : write_(std::move(write)), thread_([this] { Run(); }) {}

Outbox::~Outbox() { Close(); }

void Outbox::Send(std::string body, const std::string* replaces) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || closing_) return;
    if (replaces != nullptr) {
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->diagnostics && it->uri == *replaces) {
          queue_.erase(it);
          break;  // there is never more than one
        }
      }
    }
    queue_.push_back({std::move(body), replaces != nullptr,
                      replaces != nullptr ? *replaces : std::string()});
  }
  wake_.notify_one();
}

void Outbox::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Outbox::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, with everything written
    // Taken off the queue before it is written: a newer message of the
    // same diagnostics no longer drops it, since it is part written.
    Message message = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    bool written = write_(message.body);
    message.body = std::string();
    lock.lock();
    if (!written) {
      failed_ = true;
      queue_.clear();
      return;
    }
  }
}

}  // namespace nibl::lsp
