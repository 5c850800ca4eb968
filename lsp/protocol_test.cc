#include "lsp/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"

namespace nibl::lsp {
namespace {

std::string Framed(const std::string& body) { return FrameMessage(body); }

struct Read {
  Frame::Kind kind;
  std::string body;
  std::string problem;
  size_t size;
};

// Calls Next until it gives kEnd. The guard stops after 100 frames, so a reader that never reached
// the end would fail the test's checks instead of hanging it.
std::vector<Read> ReadAll(const std::string& bytes, size_t chunk,
                          size_t limit = kMaxMessage) {
  StringSource source(bytes, chunk);
  MessageReader reader(&source, limit);
  std::vector<Read> frames;
  for (int guard = 0; guard < 100; ++guard) {
    Frame frame = reader.Next();
    frames.push_back({frame.kind, frame.body, frame.problem, frame.size});
    if (frame.kind == Frame::kEnd) break;
  }
  return frames;
}

// The string inside holds brackets, an escaped quote and the words of a header. A reader that
// counted brackets within strings, or took the escaped quote for the string's end, would cut this
// message short.
const std::string kA = R"({"jsonrpc":"2.0","id":1,"method":"a","params":{"t":"}{\"Content-Length: 9"}})";
// Nested arrays and an object close before the outermost bracket does. The \r\n here is four
// characters of escape, not a real line break.
const std::string kB = R"({"jsonrpc":"2.0","method":"b","params":[1,[2],{"c":"\r\n"}]})";

// Every chunk size a pipe might give, down to a byte at a time.
class Chunks : public ::testing::TestWithParam<size_t> {};

TEST_P(Chunks, MessagesComeWholeAndInOrder) {
  auto frames = ReadAll(Framed(kA) + Framed(kB) + Framed("{}"), GetParam());
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].body, kA);
  EXPECT_EQ(frames[1].body, kB);
  EXPECT_EQ(frames[2].body, "{}");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].kind, Frame::kMessage);
    EXPECT_EQ(frames[i].problem, "");
  }
  EXPECT_EQ(frames[3].kind, Frame::kEnd);
}

INSTANTIATE_TEST_SUITE_P(Reader, Chunks, ::testing::Values(1, 2, 7, 64, 65536));

struct Case {
  const char* what;
  std::string bytes;
  // The bodies of the messages read, in order, and whether each frame
  // (messages and skipped bytes alike) came with a problem told: 1 yes, 0
  // no, 2 where that depends on what had arrived.
  std::vector<std::string> bodies;
  std::vector<int> problems;
};

TEST(Reader, BadFramesCostOnlyThemselves) {
  const std::string b = Framed(kB);
  // The true length of kA, for the one case that writes its header by hand but means it to be
  // right.
  std::string n = std::to_string(kA.size());
  const Case cases[] = {
      {"a Content-Length too small", "Content-Length: 10\r\n\r\n" + kA + b,
       {kA, kB}, {true, false}},
      {"a Content-Length too large", "Content-Length: 500\r\n\r\n" + kA + b,
       {kA, kB}, {true, false}},
      {"no Content-Length", "Content-Type: x\r\n\r\n" + kA + b, {kA, kB}, {true, false}},
      {"a Content-Length that is no number", "Content-Length: -3\r\n\r\n" + kA + b,
       {kA, kB}, {true, false}},
      {"header names in any case, LF alone, other headers",
       "content-LENGTH: " + n + "\nContent-Type: application/vscode-jsonrpc; charset=utf-8\n\n" + kA + b,
       {kA, kB}, {false, false}},
      {"blanks the length counts after the body",
       "Content-Length: " + std::to_string(kA.size() + 2) + "\r\n\r\n" + kA + "\r\n" + b,
       {kA, kB}, {2, false}},
      {"bytes before a message", "hello there\r\n}}" + Framed(kA) + b, {kA, kB},
       {true, false}},
      {"a body that is no JSON, counted", "Content-Length: 5\r\n\r\nhello" + b,
       {"hello", kB}, {false, false}},
      {"JSON whose brackets do not close",
       "Content-Length: 11\r\n\r\n{\"a\":[1,2,3" + b,
       {"{\"a\":[1,2,3", kB}, {true, false}},
      {"a string that does not close",
       "Content-Length: 8\r\n\r\n{\"a\":\"bc" + b,
       {"{\"a\":\"bc", kB}, {true, false}},
      {"a header line longer than any header block",
       std::string(kMaxHeaders + 10, 'x') + b, {kB}, {true}},
      {"blank lines between messages", "\r\n\r\n\n" + Framed(kA) + "\r\n" + b,
       {kA, kB}, {false, false}},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{65536}}) {
      SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk));
      auto frames = ReadAll(c.bytes, chunk);
      ASSERT_EQ(frames.back().kind, Frame::kEnd);
      // The end frame goes, so that what is left lines up with the case's `problems`, one entry
      // for each message or skipped run.
      frames.pop_back();
      std::vector<std::string> bodies;
      std::vector<int> problems;
      for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].kind == Frame::kMessage) bodies.push_back(frames[i].body);
        bool told = !frames[i].problem.empty();
        // Where the case says 2, a 2 is recorded whatever was told, and the comparison passes
        // either way. The index is tested first because the reader may give more frames than the
        // case lists.
        problems.push_back(i < c.problems.size() && c.problems[i] == 2 ? 2 : told);
      }
      EXPECT_EQ(bodies, c.bodies);
      EXPECT_EQ(problems, c.problems);
    }
  }
}

// The value of a Content-Length, before a body of 49 bytes: a decimal
// count, blanks around it taken off, and anything else no count at all. A
// JSON body is found whole either way; only what the log is told differs.
TEST(Reader, AContentLengthIsDigitsAndNothingElse) {
  const std::string body = R"({"jsonrpc":"2.0","id":123456,"method":"shutdown"})";
  ASSERT_EQ(body.size(), 49u);
  const struct {
    std::string value;
    const char* problem;  // a part of the problem told, or "" for none
  } cases[] = {
      {"49", ""},
      {"49 ", ""},
      {"  49\t", ""},
      {"049", ""},
      {"49+", "Content-Length `49+` is no byte count"},
      {"+49", "`+49` is no byte count"},
      {"4 9", "`4 9` is no byte count"},
      {"49h", "`49h` is no byte count"},
      {"", "`` is no byte count"},
      {"48", "Content-Length was 48, the body 49 bytes"},
      {"50", "Content-Length was 50, the body 49 bytes"},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{65536}}) {
      SCOPED_TRACE("`" + c.value + "`, chunks of " + std::to_string(chunk));
      auto frames = ReadAll("Content-Length: " + c.value + "\r\n\r\n" + body + Framed(kB), chunk);
      ASSERT_EQ(frames.size(), 3u);
      EXPECT_EQ(frames[0].body, body);
      if (*c.problem == '\0') {
        EXPECT_EQ(frames[0].problem, "");
      } else {
        EXPECT_NE(frames[0].problem.find(c.problem), std::string::npos) << frames[0].problem;
      }
      EXPECT_EQ(frames[1].body, kB);
      EXPECT_EQ(frames[1].problem, "");
    }
  }
}

TEST(Reader, TheInputEndingInsideAMessageIsTold) {
  const struct {
    std::string bytes;
    Frame::Kind kind;
  } cases[] = {
      {"Content-Length: 40\r\n\r\n{\"jsonrpc\":", Frame::kMessage},
      {"Content-Length: 40\r\n\r\nabc", Frame::kMessage},
      {"Content-Length: 40\r\n", Frame::kGarbage},
      {"Content-Length: 40\r\n\r\n", Frame::kGarbage},
      {"Content-Len", Frame::kGarbage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto frames = ReadAll(c.bytes, 3);
    ASSERT_EQ(frames.size(), 2u);
    // Once a byte of the body has come, the cut message is still given as a message. With headers
    // alone, whole or cut, there is no body to give and the bytes count as garbage.
    EXPECT_EQ(frames[0].kind, c.kind);
    EXPECT_NE(frames[0].problem, "");
    EXPECT_EQ(frames[1].kind, Frame::kEnd);
  }
  EXPECT_EQ(ReadAll("", 1).size(), 1u);
}

TEST(Reader, ABodyPastTheBoundIsCountedAndDropped) {
  const size_t limit = 100;
  std::string big = R"({"jsonrpc":"2.0","id":7,"method":"m","params":")" +
                    std::string(300, 'x') + "\"}";
  // No JSON, so this body's end comes from its Content-Length of 250, where the end of `big` comes
  // from its closing bracket. Both ways of measuring must drop the body and find the next message.
  std::string counted(250, 'y');
  for (size_t chunk : {size_t{1}, size_t{64}, size_t{65536}}) {
    auto frames = ReadAll(Framed(big) + Framed(kB) + "Content-Length: 250\r\n\r\n" +
                              counted + Framed(kA),
                          chunk, limit);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].kind, Frame::kOversize);
    EXPECT_EQ(frames[0].size, big.size());
    EXPECT_EQ(frames[0].body, "");
    EXPECT_EQ(frames[1].body, kB);
    EXPECT_EQ(frames[2].kind, Frame::kOversize);
    EXPECT_EQ(frames[2].size, counted.size());
    EXPECT_EQ(frames[3].body, kA);
  }
  // The head keeps the start of the body, where the id is.
  std::string bytes = Framed(big);
  StringSource source(bytes);
  MessageReader reader(&source, limit);
  Frame frame = reader.Next();
  // `big` is 349 bytes, past the limit of 100, and the head still holds all of it: the head is not
  // cut at the limit.
  EXPECT_EQ(frame.head, big);
}

// The bound itself is no message too many: a body of exactly that many
// bytes is kept, one byte more is dropped, counted or JSON alike.
TEST(Reader, ABodyOfTheBoundItselfIsKept) {
  const size_t limit = 100;
  const std::string start = R"({"jsonrpc":"2.0","method":"m","params":")";
  for (size_t size : {limit - 1, limit, limit + 1}) {
    SCOPED_TRACE(size);
    std::string json = start + std::string(size - start.size() - 2, 'x') + "\"}";
    std::string counted(size, 'y');
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{65536}}) {
      auto frames = ReadAll(Framed(json) + Framed(counted) + Framed(kB), chunk, limit);
      ASSERT_EQ(frames.size(), 4u);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(frames[i].kind, size <= limit ? Frame::kMessage : Frame::kOversize);
        EXPECT_EQ(frames[i].body, size <= limit ? (i == 0 ? json : counted) : "");
        EXPECT_EQ(frames[i].problem, "");
      }
      EXPECT_EQ(frames[2].body, kB);
    }
  }
}

// A framed message whose body is `size` bytes, most of them inside one
// string, made as it is read: the bound is too large to hold twice.
class LargeMessage : public ByteSource {
 public:
  explicit LargeMessage(size_t size)
      : head_("Content-Length: " + std::to_string(size) + "\r\n\r\n" + kStart),
        filler_(size - kStart.size() - kEnd.size()) {}
  size_t Read(char* buffer, size_t size) override {
    size_t n = 0;
    while (n < size && part_ < 3) {
      const size_t length = part_ == 0 ? head_.size() : part_ == 1 ? filler_ : kEnd.size();
      size_t take = std::min(size - n, length - at_);
      if (part_ == 0) head_.copy(buffer + n, take, at_);
      if (part_ == 1) std::memset(buffer + n, 'x', take);
      if (part_ == 2) kEnd.copy(buffer + n, take, at_);
      n += take;
      at_ += take;
      if (at_ == length) {
        ++part_;
        at_ = 0;
      }
    }
    return n;
  }

  static inline const std::string kStart =
      R"({"jsonrpc":"2.0","id":7,"method":"textDocument/didOpen","params":{"text":")";
  static inline const std::string kEnd = R"("}})";

 private:
  std::string head_;
  size_t filler_;
  int part_ = 0;
  size_t at_ = 0;
};

// nibl-lsp(1) gives the bound as 256 MiB: a body of that many bytes is
// read whole, and one byte more is counted and dropped. Both are held up
// to the bound, half a gigabyte at the peak: the plain 64-bit build pins
// the figure, and the others take the bound itself from the test above.
TEST(Reader, TheBoundIs256MiBFromBothSides) {
  if (test::Sanitized() || sizeof(size_t) < 8) {
    GTEST_SKIP() << "half a gigabyte: run in the plain 64-bit build only";
  }
  const size_t bound = size_t{256} << 20;
  for (size_t size : {bound, bound + 1}) {
    SCOPED_TRACE(size);
    LargeMessage source(size);
    MessageReader reader(&source);
    Frame frame = reader.Next();
    EXPECT_EQ(frame.problem, "");
    if (size == bound) {
      EXPECT_EQ(frame.kind, Frame::kMessage);
      EXPECT_EQ(frame.body.size(), size);
      EXPECT_EQ(frame.body.compare(0, LargeMessage::kStart.size(), LargeMessage::kStart), 0);
      EXPECT_EQ(frame.body.compare(size - 4, 4, "x\"}}"), 0);
    } else {
      EXPECT_EQ(frame.kind, Frame::kOversize);
      EXPECT_EQ(frame.size, size);
      EXPECT_TRUE(frame.body.empty());
      EXPECT_EQ(frame.head.compare(0, LargeMessage::kStart.size(), LargeMessage::kStart), 0);
    }
    frame = Frame();
    EXPECT_EQ(reader.Next().kind, Frame::kEnd);
  }
}

TEST(Writer, TheHeaderCountsBytes) {
  // The accented letter is one character but two bytes, so the nine characters of this body count
  // as 10.
  EXPECT_EQ(FrameMessage("{\"a\":\"\xc3\xa9\"}"),
            "Content-Length: 10\r\n\r\n{\"a\":\"\xc3\xa9\"}");
}

}  // namespace
}  // namespace nibl::lsp
