// The built nibl-lsp, run over pipes with a whole conversation on its
// standard input: how it ends, and what it makes of input that is broken,
// huge or past its bound.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "lsp/protocol.h"
#include "test_util.h"

namespace nibl::lsp {
namespace {

using Json = nlohmann::json;

const char kUri[] = "file:///work/big.asm";

// Frames with the body's true length. Tests that need a wrong count or none write the headers by
// hand.
std::string Message(const Json& message) { return FrameMessage(message.dump()); }

// A null `params` is sent as "params":null, not left out. A request without the member has to be
// built through Message.
std::string Request(int id, const std::string& method, const Json& params) {
  return Message({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

std::string Notification(const std::string& method, const Json& params) {
  return Message({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// Takes id 1, so a test numbers its own requests from 2: Answer returns the first match and would
// hide a second answer under the same id.
std::string Initialize() {
  return Request(1, "initialize", {{"capabilities", Json::object()}}) +
         Notification("initialized", Json::object());
}

// Opens the document as version 1; a later didChange has to carry a higher one.
std::string Open(const std::string& text) {
  return Notification("textDocument/didOpen",
                      {{"textDocument",
                        {{"uri", kUri}, {"languageId", "nibl"}, {"version", 1}, {"text", text}}}});
}

// Both numbers count from zero, as positions do in the protocol.
Json Hover(uint32_t line, uint32_t character) {
  return {{"textDocument", {{"uri", kUri}}},
          {"position", {{"line", line}, {"character", character}}}};
}

struct Conversation {
  test::RunResult run;
  std::vector<Json> messages;
  // The answer to a request, or null.
  Json Answer(int id) const {
    for (const Json& m : messages) {
      // A message with both an id and a method is a request from the server, whose ids may
      // coincide with the test's own.
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    }
    return nullptr;
  }
  // Gives 0 both for a result and for no answer at all, so success has to be checked through
  // Answer.
  int ErrorCode(int id) const {
    Json answer = Answer(id);
    return answer.is_object() && answer.contains("error") ? answer["error"]["code"].get<int>() : 0;
  }
};

// Runs the server once with the whole input and parses the output after it has ended. Nothing is
// sent in reply to an answer, so the input must hold the full conversation, including its end.
Conversation Talk(const std::string& input) {
  test::RunOptions options;
  // Only a pointer is kept here, so `input` has to outlive the run.
  options.stdin_bytes = &input;
  options.hooks.program = NIBL_LSP_BINARY;
  Conversation c;
  c.run = test::RunNibl(".", {}, options);
  // The server writes bytes as they are: the raw stream on every system.
  StringSource source(c.run.raw_out);
  MessageReader reader(&source);
  // The server's output goes through the same reader that it uses for its input. A wrong
  // Content-Length or stray bytes between messages leave text in `problem`, so each test that
  // calls Talk also checks the framing of what the server writes.
  for (Frame frame = reader.Next(); frame.kind != Frame::kEnd; frame = reader.Next()) {
    EXPECT_EQ(frame.kind, Frame::kMessage);
    EXPECT_EQ(frame.problem, "");
    c.messages.push_back(Json::parse(frame.body));
  }
  return c;
}

// The status turns on shutdown alone: 0 once it was asked for, whether exit follows or the input
// just ends, and 1 otherwise.
TEST(Process, ItEndsAsTheProtocolSays) {
  const struct {
    const char* what;
    std::string input;
    int status;
  } cases[] = {
      {"no input at all", "", 1},
      {"the input ends after initialize", Initialize(), 1},
      {"exit without shutdown", Initialize() + Notification("exit", nullptr), 1},
      {"shutdown, then exit", Initialize() + Request(2, "shutdown", nullptr) +
                                  Notification("exit", nullptr), 0},
      {"shutdown, then the input ends", Initialize() + Request(2, "shutdown", nullptr), 0},
      {"exit, then more", Initialize() + Request(2, "shutdown", nullptr) +
                              Notification("exit", nullptr) + "garbage" +
                              Request(3, "shutdown", nullptr), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Conversation talk = Talk(c.input);
    EXPECT_EQ(talk.run.status, c.status) << talk.run.err;
    // Only the last case sends id 3, after exit: nothing behind exit may be answered. In the
    // others this holds trivially.
    EXPECT_EQ(talk.Answer(3), nullptr);
    if (!c.input.empty()) {
      EXPECT_TRUE(talk.Answer(1).contains("result"));
    }
  }
}

TEST(Process, ItTakesOnlyItsOwnArguments) {
  const std::string usage = "usage: nibl-lsp [--stdio | --version]\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--x"}, 1, "nibl-lsp: unknown argument --x\n" + usage},
      {{"--stdio", "-x"}, 1, "nibl-lsp: unknown argument -x\n" + usage},
      {{"stdio"}, 1, "nibl-lsp: unknown argument stdio\n" + usage},
      {{"--stdio"}, 1, "nibl-lsp: the input ended without shutdown and exit\n"},
  };
  // Arguments are checked in order, so "--stdio" before "-x" does not save the run. "--stdio"
  // alone is accepted; the server starts, finds no input and ends with status 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    test::RunOptions options;
    options.hooks.program = NIBL_LSP_BINARY;
    test::RunResult run = test::RunNibl(".", c.args, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");  // the protocol's stream: no message yet
  }
}

TEST(Process, BrokenInputCostsOnlyItself) {
  std::string hover = Json({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "textDocument/hover"},
                            {"params", Hover(1, 9)}})
                          .dump();
  // The reader skips the 21 bytes of the first line and its blank line, up to the next
  // Content-Length. A body that starts with a brace is followed to its closing brace whatever the
  // count says, so ids 3, 4 and 5 still arrive whole and the wrong or absent length is only noted.
  // The 14 bytes of broken JSON end at the C of the next header, so request 6 is not swallowed.
  std::string input =
      "this is no header\r\n\r\n" + Initialize() + Open("; x\r\n        tia 3\r\n") +
      // A Content-Length too small, one too large, none at all.
      "Content-Length: 5\r\n\r\n" + hover +
      "Content-Length: 9999\r\n\r\n" + Json({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "nibl/none"}}).dump() +
      "Content-Type: application/vscode-jsonrpc\r\n\r\n" +
      Json({{"jsonrpc", "2.0"}, {"id", 5}, {"method", "textDocument/hover"}, {"params", Hover(7, 0)}}).dump() +
      // Malformed JSON, counted right; an unknown method; no params.
      "Content-Length: 14\r\n\r\n{\"jsonrpc\": 2," + Request(6, "nibl/unknown", Json::object()) +
      Message({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "textDocument/hover"}}) +
      // And a request that is fine.
      Request(8, "textDocument/hover", Hover(1, 9)) + Request(9, "shutdown", nullptr) +
      Notification("exit", nullptr);
  Conversation talk = Talk(input);
  EXPECT_EQ(talk.run.status, 0) << talk.run.err;
  for (int id : {3, 8}) {
    Json answer = talk.Answer(id);
    ASSERT_TRUE(answer.is_object()) << id;
    EXPECT_NE(answer["result"]["contents"]["value"].get<std::string>().find("tia"),
              std::string::npos);
  }
  EXPECT_EQ(talk.ErrorCode(4), -32601);
  EXPECT_EQ(talk.ErrorCode(5), -32602);  // line 7 of a 3-line document
  EXPECT_EQ(talk.ErrorCode(6), -32601);
  EXPECT_EQ(talk.ErrorCode(7), -32602);
  int parse_errors = 0;
  for (const Json& m : talk.messages) {
    // The const operator[] needs its key to be present, hence the check for "error" first. The id
    // is null because none could be read from the broken body.
    if (m.contains("error") && m["id"].is_null() && m["error"]["code"] == -32700) ++parse_errors;
  }
  EXPECT_EQ(parse_errors, 1);
  // Each problem with the framing is told, before initialize on standard
  // error and after it to the client's log.
  EXPECT_NE(talk.run.err.find("no message"), std::string::npos) << talk.run.err;
  int logged = 0;
  for (const Json& m : talk.messages) logged += m.value("method", "") == "window/logMessage";
  // The counts 5 and 9999 and the absent length make three; the JSON that does not end is a
  // further problem the reader notes.
  EXPECT_GE(logged, 3);
}

// The first message is well formed and must still be answered by its id, which a parser recursing
// once per bracket could fail to do for want of stack. The second never closes its brackets, so
// the reader ends it at the next header; the answer to id 4 shows that the stream went on from
// there.
TEST(Process, JsonNestedAMillionDeepIsNoTrouble) {
  const size_t depth = 1'000'000;
  std::string input = Initialize() +
                      FrameMessage(R"({"jsonrpc":"2.0","id":2,"method":"nibl/deep","params":)" +
                                   std::string(depth, '[') + std::string(depth, ']') + "}") +
                      FrameMessage("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"x\"," +
                                   std::string(depth, '[')) +
                      Request(4, "shutdown", nullptr) + Notification("exit", nullptr);
  Conversation talk = Talk(input);
  EXPECT_EQ(talk.run.status, 0) << talk.run.err;
  EXPECT_EQ(talk.ErrorCode(2), -32601);
  EXPECT_TRUE(talk.Answer(4).contains("result"));
}

// Many uses on one long line, after a character of two bytes: each
// position is counted on from the last, not from the line's start.
TEST(Process, AHundredThousandUsesOnOneLine) {
  // Sixteen characters, so the first use stands at character 16.
  std::string line = "        tia     ";
  // Each turn adds eight characters and two uses. With the last x and the definition that makes 2
  // * 50,000 + 2 = 100,002 places, and the last x stands at 16 + 400,000 = 400,016, which is
  // line.size().
  for (int i = 0; i < 50'000; ++i) line += "x - x + ";
  std::string text = "x: equ 1 ; \xc3\xa9\n" + line + "x\n";
  Json at = {{"textDocument", {{"uri", kUri}}}, {"position", {{"line", 0}, {"character", 0}}}};
  // Copied before the context is added below, which belongs to the references request only.
  Json rename = at;
  rename["newName"] = "y";
  at["context"] = {{"includeDeclaration", true}};
  std::string input = Initialize() + Open(text) + Request(2, "textDocument/references", at) +
                      Request(3, "textDocument/rename", rename) +
                      Request(4, "shutdown", nullptr) + Notification("exit", nullptr);
  Conversation talk = Talk(input);
  EXPECT_EQ(talk.run.status, 0) << talk.run.err;
  Json references = talk.Answer(2)["result"];
  // Stops the test on a wrong count, since back() on an empty array is undefined.
  ASSERT_EQ(references.size(), 100'002u);
  EXPECT_EQ(references.back()["range"]["start"],
            Json({{"line", 1}, {"character", line.size()}}));
  Json edits = talk.Answer(3)["result"]["changes"][kUri];
  ASSERT_EQ(edits.size(), 100'002u);
  EXPECT_EQ(edits[1]["range"]["start"], Json({{"line", 1}, {"character", 16}}));
}

TEST(Process, AMessagePastTheBoundIsDroppedAndAnswered) {
  // Written out by hand: a JSON library takes a while over 256 MB.
  std::string input = Initialize() +
                      FrameMessage(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover",)"
                                   R"("params":{"textDocument":{"uri":")" +
                                   std::string(kMaxMessage, 'x') +
                                   R"("},"position":{"line":0,"character":0}}})") +
                      Request(3, "shutdown", nullptr) + Notification("exit", nullptr);
  Conversation talk = Talk(input);
  EXPECT_EQ(talk.run.status, 0) << talk.run.err;
  // The id and the method stand before the long URI, within the start of the body that the reader
  // keeps of an oversize message, so the error can name the request.
  EXPECT_EQ(talk.ErrorCode(2), -32600);
  EXPECT_TRUE(talk.Answer(3).contains("result"));
}

TEST(Process, ADocumentOf100MegabytesIsKeptButNotAnalysed) {
  std::string line = "        tia     1               ; a comment to make it long\n";
  std::string text;
  text.reserve(100'000'000 + line.size());
  while (text.size() < 100'000'000) text += line;
  // Exact, as the text is whole lines. They are numbered 0 to lines - 1, and the last line end
  // leaves an empty line numbered `lines`.
  const uint32_t lines = static_cast<uint32_t>(text.size() / line.size());
  std::string input = Initialize() + Open(text);
  // Gives the memory back, where clear() would keep it; `input` has its own copy.
  text = std::string();
  input += Request(2, "textDocument/hover", Hover(lines - 1, 9)) +
           Notification("textDocument/didChange",
                        {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                         {"contentChanges",
                          Json::array({Json{{"range",
                                             {{"start", {{"line", 1}, {"character", 0}}},
                                              {"end", {{"line", lines}, {"character", 0}}}}},
                                            {"text", ""}}})}}) +
           Request(3, "textDocument/hover", Hover(0, 9)) + Request(4, "shutdown", nullptr) +
           Notification("exit", nullptr);
  Conversation talk = Talk(input);
  EXPECT_EQ(talk.run.status, 0) << talk.run.err;
  // Too large to assemble as one types: the request says why.
  EXPECT_EQ(talk.ErrorCode(2), -32803);
  EXPECT_NE(talk.Answer(2)["error"]["message"].get<std::string>().find("big.asm"),
            std::string::npos);
  // Cut to its first line, it is analysed again.
  Json hover = talk.Answer(3);
  ASSERT_TRUE(hover.contains("result")) << hover;
  EXPECT_NE(hover["result"]["contents"]["value"].get<std::string>().find("tia"),
            std::string::npos);
}

}  // namespace
}  // namespace nibl::lsp
