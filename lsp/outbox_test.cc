/*
 * Checks what an Outbox drops and what it still writes, against a client whose Write blocks the
 * outbox's thread until the test releases it. While one message is held there, later ones pile up
 * in the queue, so the outcome does not hang on timing. The bodies are compared only once closing
 * has joined that thread.
 */
#include "lsp/outbox.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace nibl::lsp {
namespace {

// A client that reads nothing until it is let go: what queues meanwhile,
// and what it then reads.
class HeldClient {
 public:
  bool Write(const std::string& body) {
    std::unique_lock<std::mutex> lock(mutex_);
    writing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    read_.push_back(body);
    // The body is recorded even when the write counts as failed, so "first" still shows up in the
    // second test.
    return !closed_;
  }
  void WaitUntilWriting() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return writing_; });
  }
  void Release(bool closed = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    closed_ = closed;
    changed_.notify_all();
  }
  std::vector<std::string> read_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool writing_ = false;
  bool released_ = false;
  bool closed_ = false;
};

TEST(Outbox, NewerDiagnosticsDropTheUnsentOnesOfTheirDocument) {
  HeldClient client;
  const std::string a = "file:///a.asm", b = "file:///b.asm";
  {
    Outbox outbox([&client](const std::string& body) { return client.Write(body); });
    outbox.Send("first", nullptr);
    client.WaitUntilWriting();  // "first" is part written: it stays
    outbox.Send("a1", &a);
    outbox.Send("answer", nullptr);
    outbox.Send("b1", &b);
    outbox.Send("a2", &a);
    outbox.Send("a3", &a);
    client.Release();
  }  // closing writes what is queued
  // a2 drops a1 and a3 drops a2. The newer one joins at the back, so "a3" comes after "b1".
  EXPECT_EQ(client.read_, (std::vector<std::string>{"first", "answer", "b1", "a3"}));
}

TEST(Outbox, AClientThatNoLongerReadsStopsIt) {
  HeldClient client;
  Outbox outbox([&client](const std::string& body) { return client.Write(body); });
  outbox.Send("first", nullptr);
  outbox.Send("second", nullptr);
  client.Release(true);
  outbox.Close();
  EXPECT_TRUE(outbox.failed());
  // Not queued, since the outbox has closed. "second" was cleared from the queue when the first
  // write failed.
  outbox.Send("third", nullptr);
  EXPECT_EQ(client.read_, std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace nibl::lsp
