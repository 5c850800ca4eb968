// The messages to the client, written by a thread of their own. The
// server goes on reading while the client has not yet taken what was
// written, so that a client that sends many changes before it reads
// never waits on a full pipe into the server while the server waits on a
// full pipe out of it.
#ifndef NIBL_LSP_OUTBOX_H_
#define NIBL_LSP_OUTBOX_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace nibl::lsp {

class Outbox {
 public:
  // Writes one message body to the client, whole; false when the client
  // no longer reads.
  using Write = std::function<bool(const std::string& body)>;
  explicit Outbox(Write write);
  // Closes it.
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Queues a message. `replaces`, when given, is the document whose
  // diagnostics it carries: an earlier message of them that is still
  // queued is dropped, since this one says all it said. Nothing is queued
  // once a write failed.
  void Send(std::string body, const std::string* replaces);
  // Writes what is queued and stops.
  void Close();
  bool failed() const { return failed_; }

 private:
  struct Message {
    std::string body;
    bool diagnostics;
    std::string uri;  // of the diagnostics
  };
  void Run();

  Write write_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Message> queue_;
  bool closing_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace nibl::lsp

#endif  // NIBL_LSP_OUTBOX_H_
