/*
 * Drives the server in memory: a test builds JSON, wraps it in a frame, hands it over, and checks
 * the messages that come back through the send callback. The fixture keeps those messages parsed
 * and in the order sent, so an answer is found by its id and a document's diagnostics by their
 * URI, searching from the newest. Answers are read as soon as the frame has been received, so
 * nothing here waits or polls. A test normally initializes first, since a server that has not been
 * initialized refuses requests and drops notifications. Expected positions count from 0 and are in
 * UTF-16 code units unless the client asked for UTF-8.
 */
#include "lsp/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "service/format.h"

namespace nibl::lsp {
namespace {

// The `%20` is deliberate: the server names the document "my prog.asm" in its messages, decoded,
// but gives the URI back to the client exactly as it came.
const char kUri[] = "file:///work/my%20prog.asm";

// A server whose messages are kept, with helpers to talk to it.
class ServerTest : public ::testing::Test {
 protected:
  // Both callbacks capture `this` and write to members, so they rely on the fixture staying where
  // it was built. Parsing here checks every message the server sends: one that is not valid JSON
  // throws at this point.
  explicit ServerTest(size_t max_analysed = kMaxAnalysed)
      : server_([this](const std::string& body) { sent_.push_back(Json::parse(body)); },
                [this](const std::string& line) { logged_.push_back(line); },
                max_analysed) {}

  void Send(const Json& message) {
    Frame frame;
    frame.kind = Frame::kMessage;
    // dump() throws on a string that is not valid UTF-8 and can only produce well-formed JSON, so
    // a malformed body has to go through SendBytes.
    frame.body = message.dump();
    server_.Receive(frame);
  }
  void SendBytes(const std::string& body) {
    Frame frame;
    frame.kind = Frame::kMessage;
    frame.body = body;
    server_.Receive(frame);
  }
  // A request's answer: its result, or its error.
  Json Call(const std::string& method, const Json& params) {
    // Ids count up from 1 within a test, so an answer can't be mistaken for that of an earlier
    // Call.
    int id = ++last_id_;
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    // Searched from the back because the answer is among the newest messages; logs and diagnostics
    // sent along with it have no matching id and are passed over.
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      if (it->contains("id") && (*it)["id"] == id) return *it;
    }
    // An ASSERT can't be used in a function that returns a value. The failure is recorded and a
    // null returned, which ErrorCode reads as 0, so the test goes on but has already failed.
    ADD_FAILURE() << method << " got no answer";
    return Json();
  }
  void Tell(const std::string& method, const Json& params) {
    // Without an id this is a notification, to which the protocol allows no answer. A test sees
    // its effect in `sent_`, in the document or in a later Call.
    Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  void Initialize(const Json& capabilities = Json::object()) {
    Json answer = Call("initialize", {{"capabilities", capabilities}});
    // A failed ASSERT leaves only this helper, not the test that called it; `capabilities_` would
    // then stay null.
    ASSERT_TRUE(answer.contains("result")) << answer;
    capabilities_ = answer["result"]["capabilities"];
    Tell("initialized", Json::object());
  }
  void Open(const std::string& text, const std::string& uri = kUri) {
    // The version is always 1. Opening a URI that is already open replaces its text, which the
    // tests that loop over cases use to start each one afresh.
    Tell("textDocument/didOpen",
         {{"textDocument", {{"uri", uri}, {"languageId", "nibl"}, {"version", 1}, {"text", text}}}});
  }
  // The last diagnostics published for the document.
  Json Diagnostics(const std::string& uri = kUri) {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      // Answers have no "method"; the default "" lets them be compared and skipped without a
      // lookup that fails.
      if (it->value("method", "") == "textDocument/publishDiagnostics" &&
          (*it)["params"]["uri"] == uri) {
        return (*it)["params"]["diagnostics"];
      }
    }
    // Null means that nothing was ever published, while an empty array means that an empty list
    // was. A comparison with Json::array() therefore also proves that the server published, but
    // size() is 0 for both.
    return nullptr;
  }
  // Position parameters for the document at `kUri`. Tests add members such as "context" or
  // "newName" to the object before they send it.
  static Json At(uint32_t line, uint32_t character) {
    return {{"textDocument", {{"uri", kUri}}},
            {"position", {{"line", line}, {"character", character}}}};
  }
  static Json Range(uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2) {
    // The end is exclusive, as in the protocol: Range(0, 16, 0, 18) covers the two characters at
    // 16 and 17.
    return {{"start", {{"line", l1}, {"character", c1}}},
            {"end", {{"line", l2}, {"character", c2}}}};
  }
  static int ErrorCode(const Json& answer) {
    // The check for "error" must come first, as operator[] on a const Json needs the key to exist.
    // No error gives 0, also where the result is null.
    return answer.contains("error") ? answer["error"]["code"].get<int>() : 0;
  }
  const std::string& Text(const std::string& uri = kUri) {
    // Find returns null for a document that isn't open, so this may be called only while it is.
    // The reference is to the server's own text and shows later edits.
    return server_.Find(uri)->text;
  }

  // Declared before `server_` so that both vectors exist before the server that writes to them and
  // are destroyed after it.
  std::vector<Json> sent_;
  std::vector<std::string> logged_;
  Server server_;
  Json capabilities_;
  int last_id_ = 0;
};

const char kSource[] =
    "; count.asm - a first program\n"
    "start:  equ     3               ; a constant\n"
    "        tia     start           ; \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\n"
    "loop:   cal     dspr\n"
    "        aia     -1\n"
    "        jump    loop\n"
    "table:  dn      1, 2, 3, 4, 5\n"
    "        end\n";

TEST_F(ServerTest, TheLifecycleIsKept) {
  // Before initialize: requests are refused, notifications dropped.
  EXPECT_EQ(ErrorCode(Call("textDocument/hover", At(0, 0))), -32002);
  Open(kSource);
  EXPECT_EQ(server_.Find(kUri), nullptr);
  // The one message is the refusal of the hover: the dropped didOpen must not cause even a log
  // message or an empty list of diagnostics.
  EXPECT_TRUE(sent_.size() == 1) << "nothing but the refusal may be sent";
  Initialize();
  // A second initialize is an error in itself, and the server keeps running with what the first
  // one settled.
  EXPECT_EQ(ErrorCode(Call("initialize", {{"capabilities", Json::object()}})), -32600);
  EXPECT_EQ(ErrorCode(Call("nibl/unknown", Json::object())), -32601);
  Tell("nibl/unknown", Json::object());
  // Id 1 was the hover refused at the top, so this cancels a request that already has its answer.
  // Neither notification may be answered or stop the server; the shutdown that follows shows that
  // it goes on.
  Tell("$/cancelRequest", {{"id", 1}});
  Json answer = Call("shutdown", nullptr);
  // The result has to be present and null. A missing member would read as null too, hence the
  // check with contains().
  EXPECT_TRUE(answer.contains("result") && answer["result"].is_null()) << answer;
  EXPECT_EQ(ErrorCode(Call("textDocument/hover", At(0, 0))), -32600);
  // Shutdown alone doesn't finish the server: it refuses further requests but waits for exit, and
  // only then does the status matter.
  EXPECT_FALSE(server_.finished());
  Tell("exit", nullptr);
  EXPECT_TRUE(server_.finished());
  EXPECT_EQ(server_.exit_status(), 0);
}

TEST_F(ServerTest, ExitWithoutShutdownEndsWithStatusOne) {
  Initialize();
  Tell("exit", nullptr);
  EXPECT_TRUE(server_.finished());
  EXPECT_EQ(server_.exit_status(), 1);
}

TEST_F(ServerTest, TheEndOfTheInputEndsTheServer) {
  Initialize();
  // A default Frame stands for the end of the input. Without a shutdown before it the status is 1,
  // and the one line about it goes to the log callback.
  server_.Receive(Frame{});
  EXPECT_TRUE(server_.finished());
  EXPECT_EQ(server_.exit_status(), 1);
  EXPECT_EQ(logged_.size(), 1u);
}

TEST_F(ServerTest, MessagesThatAreNoRequestGetTheErrorThatFits) {
  Initialize();
  // `id_null` tells whether the answer can name the request. It can't where the body doesn't
  // parse, is an array, or has an id that is neither a string nor a number, such as [5]; in the
  // other cases the id is given back although the rest is wrong.
  const struct {
    std::string body;
    int code;
    bool id_null;
  } cases[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":", -32700, true},
      {"hello", -32700, true},
      {"[1,2]", -32600, true},
      {"{\"jsonrpc\":\"2.0\",\"id\":5}", -32600, false},
      {"{\"jsonrpc\":\"1.0\",\"id\":5,\"method\":\"shutdown\"}", -32600, false},
      {"{\"id\":5,\"method\":\"shutdown\"}", -32600, false},
      {"{\"jsonrpc\":\"2.0\",\"id\":[5],\"method\":\"shutdown\"}", -32600, true},
      {"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":7}", -32600, false},
      {"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"textDocument/hover\"}", -32602, false},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"method\":\"textDocument/hover\",\"params\":"
       "{\"textDocument\":{\"uri\":\"file:///none.asm\"},\"position\":{\"line\":0,\"character\":0}}}",
       -32602, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    sent_.clear();
    SendBytes(c.body);
    std::vector<Json> answers;
    for (const Json& m : sent_) {
      // A message with a method is a notification, such as a log line, which the server may send
      // beside the error. Only answers are counted, and there must be exactly one.
      if (!m.contains("method")) answers.push_back(m);
    }
    ASSERT_EQ(answers.size(), 1u);
    const Json& answer = answers[0];
    EXPECT_EQ(ErrorCode(answer), c.code) << answer;
    EXPECT_EQ(answer["id"].is_null(), c.id_null) << answer;
  }
  // A response from the client needs nothing, and the server goes on.
  size_t before = sent_.size();
  // It has an id and no method, like the case {"id":5} above, but the "result" marks it as a
  // response, so it must not be answered with an error.
  SendBytes("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":null}");
  EXPECT_EQ(sent_.size(), before);
  // This also shows that none of the faulty shutdown messages above was carried out: after a real
  // shutdown the server would refuse this one with -32600.
  EXPECT_EQ(ErrorCode(Call("shutdown", nullptr)), 0);
}

TEST_F(ServerTest, PositionsOutsideTheDocument) {
  Initialize();
  Open(kSource);
  const struct {
    Json params;
    int code;
  } cases[] = {
      {At(10, 0), -32602},          // two lines past the empty last one
      {At(9, 1), -32602},           // the line after the last, not at 0
      {At(9, 0), 0},                // the end of the text
      {At(2, 500), 0},              // past the line's end: its end
      {{{"textDocument", {{"uri", kUri}}}, {"position", {{"line", -1}, {"character", 0}}}},
       -32602},
      {{{"textDocument", {{"uri", kUri}}}, {"position", {{"line", 1.5}, {"character", 0}}}},
       -32602},
      {{{"textDocument", {{"uri", kUri}}}, {"position", {{"line", 1ll << 40}, {"character", 0}}}},
       -32602},
      {{{"textDocument", {{"uri", kUri}}}, {"position", "here"}}, -32602},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    // The four methods must agree on which positions are valid. For a valid one only the absence
    // of an error is checked, as the result may well be null.
    for (const char* method : {"textDocument/hover", "textDocument/completion",
                               "textDocument/definition", "textDocument/signatureHelp"}) {
      EXPECT_EQ(ErrorCode(Call(method, c.params)), c.code) << method;
    }
  }
}

TEST_F(ServerTest, DiagnosticsAreNiblsMessagesThenWhy) {
  server_.SetReferenceUrl("file:///usr/share/doc/nibl/errors.html");
  Initialize();
  std::string source =
      "        tia     16\r\nloop:   tai     5\r\n        jump    loop\r\nx: ka\r\nfar: ka 1\r\n";
  Open(source);
  Json diagnostics = Diagnostics();
  // The same source is run through the assembler directly, under the name the server derives from
  // the URI, so that the editor and the command line can be compared message by message.
  Assembly run = AssembleInMemory(source, "my prog.asm");
  // What the command line prints, less the place, which the editor shows.
  std::vector<std::string> printed;
  for (size_t start = 0, end; (end = run.messages.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = run.messages.substr(start, end - start);
    // Keeps what follows the first ": " after "Line ", which drops the source name and the line
    // number.
    printed.push_back(line.substr(line.find(": ", line.find("Line ")) + 2));
  }
  // Checked against literal text first, so that the comparison with the diagnostics below can't
  // succeed with two empty lists. The wording is matched as nibl prints it, `Interger` included.
  ASSERT_EQ(printed, (std::vector<std::string>{"Interger overflow.", "Syntax error.",
                                               "Syntax error."}));
  std::vector<std::string> errors, codes, hints;
  for (const Json& d : diagnostics) {
    std::string message = d["message"];
    EXPECT_EQ(d["source"], "nibl");
    // The link is the reference URL, a "#" and the diagnostic's own code, so each code must be the
    // name of an entry on that page.
    EXPECT_EQ(d["codeDescription"]["href"],
              "file:///usr/share/doc/nibl/errors.html#" + d["code"].get<std::string>());
    if (d["severity"] == 1) {
      // The first line of a message is nibl's own; the explanation follows after a line feed, and
      // the check below wants more than ten characters of it.
      errors.push_back(message.substr(0, message.find('\n')));
      codes.push_back(d["code"]);
      EXPECT_GT(message.size(), errors.back().size() + 10) << "no explanation: " << message;
    } else {
      EXPECT_EQ(d["severity"], 4);
      EXPECT_EQ(d["code"], "unused-label");
      // Tag 1 is the protocol's "unnecessary", by which an editor can fade the unused label.
      EXPECT_EQ(d["tags"], Json::array({1}));
      hints.push_back(d["range"].dump());
    }
  }
  EXPECT_EQ(errors, printed);
  EXPECT_EQ(codes, (std::vector<std::string>{"integer-overflow", "syntax-error", "syntax-error"}));
  // The first error on its token, "16", in a CR LF line; the misspelt
  // mnemonic on itself.
  EXPECT_EQ(diagnostics[0]["range"], Range(0, 16, 0, 18));
  EXPECT_EQ(diagnostics[1]["range"], Range(1, 8, 1, 11));
  // `x` is named by no line; `loop` is; `far` is on a faulty line, whose
  // error says enough.
  EXPECT_EQ(hints, std::vector<std::string>{Range(3, 0, 3, 1).dump()});
}

TEST_F(ServerTest, AllErrorsAtOnceWithRelatedLines) {
  Initialize({{"textDocument", {{"publishDiagnostics", {{"relatedInformation", true}}}}}});
  Open(" tia 3\n jump nowehre\nnowhere: tia 20\nnowhere: ka\n");
  Json diagnostics = Diagnostics();
  std::vector<std::string> seen;
  for (const Json& d : diagnostics) {
    std::string message = d["message"];
    seen.push_back(std::to_string(d["severity"].get<int>()) + " " +
                   message.substr(0, message.find('\n')));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "1 Interger overflow.", "1 Label name redefined.",
                      "2 Label not defined. (provisional, until lines 3 and 4 are fixed)"}));
  // The redefinition points at the first definition; the undefined name
  // at the label meant.
  EXPECT_EQ(diagnostics[1]["relatedInformation"][0]["location"]["range"], Range(2, 0, 2, 7));
  EXPECT_EQ(diagnostics[2]["relatedInformation"][0]["location"]["range"], Range(2, 0, 2, 7));
  EXPECT_EQ(diagnostics[2]["relatedInformation"][0]["location"]["uri"], kUri);
  // Pulled, the same.
  Json pulled = Call("textDocument/diagnostic", {{"textDocument", {{"uri", kUri}}}})["result"];
  EXPECT_EQ(pulled["kind"], "full");
  // A client may pull diagnostics or have them pushed; both must give the same items in the same
  // order.
  EXPECT_EQ(pulled["items"], diagnostics);
}

TEST_F(ServerTest, RelatedLinesOnlyForAClientThatTakesThem) {
  Initialize();
  Open("loop: ka\nloop: ao\n");
  Json diagnostics = Diagnostics();
  ASSERT_GE(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0]["code"], "label-redefined");
  // The client did not announce support, so the member must be absent altogether, not empty.
  EXPECT_FALSE(diagnostics[0].contains("relatedInformation")) << diagnostics[0];
  EXPECT_FALSE(diagnostics[0].contains("codeDescription")) << "no page to link to";
}

TEST_F(ServerTest, QuickFixesAreCodeActionsOfTheirDiagnostics) {
  // With documentChanges announced, an edit comes as a versioned list for each document; without
  // it, as the plain `changes` map that the rename test sees.
  Initialize({{"workspace", {{"workspaceEdit", {{"documentChanges", true}}}}}});
  EXPECT_EQ(capabilities_["codeActionProvider"]["codeActionKinds"], Json::array({"quickfix"}));
  Open("tai 3\nma+\n");
  Json diagnostics = Diagnostics();
  ASSERT_EQ(diagnostics.size(), 2u);
  // Takes the range and the context apart, since either can select a diagnostic: the range by
  // touching it, the context by carrying it.
  auto actions = [&](Json range, Json context) {
    return Call("textDocument/codeAction",
                {{"textDocument", {{"uri", kUri}}}, {"range", range}, {"context", context}})
        ["result"];
  };
  // At the cursor on the mark: one fix, preferred, tied to its diagnostic.
  Json fix = actions(Range(0, 1, 0, 1), {{"diagnostics", Json::array()}});
  // The range is empty, a mere cursor inside `tai`, and still counts as touching the mark at 0 to
  // 3.
  ASSERT_EQ(fix.size(), 1u) << fix;
  EXPECT_EQ(fix[0]["title"], "Write `tia`");
  EXPECT_EQ(fix[0]["kind"], "quickfix");
  EXPECT_EQ(fix[0]["isPreferred"], true);
  EXPECT_EQ(fix[0]["diagnostics"], Json::array({diagnostics[0]}));
  Json edit = fix[0]["edit"]["documentChanges"][0];
  // The version is that of the didOpen, by which the client can reject an edit made for a text it
  // no longer has.
  EXPECT_EQ(edit["textDocument"]["version"], 1);
  EXPECT_EQ(edit["edits"], Json::parse(R"([{"range":{"start":{"line":0,"character":0},)"
                                       R"("end":{"line":0,"character":3}},"newText":"tia"}])"));
  // Two fixes for `ma+`, neither preferred; named by the client's context
  // though the range is elsewhere.
  Json two = actions(Range(0, 0, 0, 0), {{"diagnostics", Json::array({diagnostics[1]})}});
  std::vector<std::string> titles;
  for (const Json& action : two) {
    titles.push_back(action["title"]);
    // The range at 0 also touches `tai`, so its preferred fix is in the list as well. Only the
    // actions for `ma+` are checked for having no preference.
    if (action["diagnostics"][0] == diagnostics[1]) {
      EXPECT_FALSE(action.contains("isPreferred")) << action;
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Write `tia`", "Write `ma`", "Write `m+`"}));
  // A client that asks for other kinds gets none.
  EXPECT_EQ(actions(Range(0, 0, 1, 3), {{"only", {"refactor"}}}), Json::array());
  // Applied, the error is gone.
  Tell("textDocument/didChange",
       {{"textDocument", {{"uri", kUri}, {"version", 2}}},
        {"contentChanges", Json::array({Json{{"range", Range(0, 0, 0, 3)}, {"text", "tia"}}})}});
  // The error that remains is the one on `ma+`.
  EXPECT_EQ(Diagnostics().size(), 1u);
}

// The name in the messages comes from the URI, percent-decoded: quotes and
// control bytes in it, more than one to a string, must leave every message
// the client gets valid JSON. (A backslash would part the name on Windows.)
TEST_F(ServerTest, ANameThatNeedsEscapesStillGivesValidJson) {
  Initialize();
  // Escaped and raw forms of a quote must give the same name. The literals are split after \x01
  // and \x1f because a hex escape would otherwise take the following b or c as one more digit.
  const struct {
    const char* uri;
    const char* name;
  } cases[] = {
      {"file:///w/a%22b%22c.asm", "a\"b\"c.asm"},
      {"file:///w/a\"b\"c.asm", "a\"b\"c.asm"},
      {"file:///w/a%09b%0Bc%0D.asm", "a\tb\vc\r.asm"},
      {"file:///w/a%01b%1Fc%7F.asm", "a\x01" "b\x1f" "c\x7f.asm"},
      {"file:///w/%22%09%22.asm", "\"\t\".asm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    size_t before = sent_.size();
    Open("        tia     99\n", c.uri);
    // Each message was parsed as it was sent; one that was no JSON would
    // have thrown there and been lost.
    ASSERT_EQ(sent_.size(), before + 1);
    // The URI comes back in the client's own spelling, with a raw quote left raw; a normalized one
    // might not match the document the client has open.
    EXPECT_EQ(sent_.back()["params"]["uri"], c.uri);
    Json diagnostics = Diagnostics(c.uri);
    ASSERT_EQ(diagnostics.size(), 1u);
    std::string message = diagnostics[0]["message"];
    EXPECT_EQ(message.substr(0, message.find('\n')), "Interger overflow.");
    EXPECT_EQ(server_.Find(c.uri)->name, c.name);
  }
}

TEST_F(ServerTest, NiblsLinesCountLineFeedsAndTheProtocolsEveryLineEnd) {
  Initialize();
  // A lone CR ends a line for the editor, not for nibl: the error on
  // "16" is nibl's line 2 and the editor's line 2 (from 0).
  Open("x: ka ; one\rtwo\n        tia     16\n");
  Json diagnostics = Diagnostics();
  ASSERT_GE(diagnostics.size(), 1u);
  std::string message = diagnostics[0]["message"];
  EXPECT_EQ(message.substr(0, message.find('\n')), "Interger overflow.");
  EXPECT_EQ(diagnostics[0]["range"], Range(2, 16, 2, 18));
  // The comment is cut in two tokens where the editor's line ends.
  Json data = Call("textDocument/semanticTokens/full", {{"textDocument", {{"uri", kUri}}}})["result"]["data"];
  std::vector<std::vector<int>> comments;
  // A token is five numbers: lines and characters from the previous token, length, type and
  // modifiers. Type 6 is a comment here.
  for (size_t i = 0; i + 5 <= data.size(); i += 5) {
    if (data[i + 3] == 6) comments.push_back({data[i], data[i + 1], data[i + 2]});
  }
  // The first piece starts 3 characters after `ka` (6 - 3) and is "; one", 5 long; the second is
  // "two", at the start of the next line.
  EXPECT_EQ(comments, (std::vector<std::vector<int>>{{0, 3, 5}, {1, 0, 3}}));
}

TEST_F(ServerTest, IncrementalChangesAtUtf16Positions) {
  Initialize();
  Open(kSource);
  EXPECT_EQ(Diagnostics(), Json::array());  // `table` names data
  // Line 2 is "        tia     start           ; été 😀": the comment's
  // characters are 2, 2 and 4 bytes, 1, 1 and 2 code units.
  auto change = [&](Json range, std::string text) {
    Tell("textDocument/didChange",
         {{"textDocument", {{"uri", kUri}, {"version", 2}}},
          {"contentChanges", Json::array({Json{{"range", range}, {"text", text}}})}});
  };
  // After the smile, at UTF-16 character 40: a byte count would be 44.
  change(Range(2, 40, 2, 40), "!");
  EXPECT_NE(Text().find("\xf0\x9f\x98\x80!\n"), std::string::npos);
  // Replace "été" (characters 34 to 37) with "ete".
  change(Range(2, 34, 2, 37), "ete");
  EXPECT_NE(Text().find("; ete \xf0\x9f\x98\x80!\n"), std::string::npos);
  // Make the operand 16 and see the error come and go.
  change(Range(2, 16, 2, 21), "16");
  Json diagnostics = Diagnostics();
  // At least one, not exactly one: replacing `start` took away the only line that names it, so a
  // hint about the unused label may stand beside the error. For the same reason the check after
  // the repair allows severity 4.
  ASSERT_GE(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0]["range"], Range(2, 16, 2, 18));
  std::string message = diagnostics[0]["message"];
  EXPECT_EQ(message.substr(0, message.find('\n')), "Interger overflow.");
  change(Range(2, 16, 2, 18), "15");
  for (const Json& d : Diagnostics()) EXPECT_EQ(d["severity"], 4) << d;
  // Several changes in one notification, each on the text the last left;
  // a whole-text change among them.
  Json changes = Json::array();
  changes.push_back({{"text", "a\r\nb\r\n"}});
  changes.push_back({{"range", Range(1, 0, 1, 1)}, {"text", "tia 3\r\nka"}});
  changes.push_back({{"range", Range(0, 1, 1, 0)}, {"text", ":\r\n"}});
  Tell("textDocument/didChange",
       {{"textDocument", {{"uri", kUri}, {"version", 3}}}, {"contentChanges", changes}});
  EXPECT_EQ(Text(), "a:\r\ntia 3\r\nka\r\n");
  EXPECT_EQ(Diagnostics().size(), 1u);  // `a` is a number, not a label
}

// A change outside the text is made at its end; where the client's line
// names none of the document's, the log says so.
TEST_F(ServerTest, AChangePastTheEndIsMadeThereAndLogged) {
  Initialize();
  const struct {
    Json range;
    bool logged;
  } cases[] = {
      {Range(0, 5, 0, 5), false},
      {Range(0, 90, 0, 99), false},  // past the line's end: its end
      {Range(1, 0, 1, 0), false},    // the line after the last, at 0
      {Range(1, 3, 1, 3), true},
      {Range(5, 0, 5, 0), true},
      {Range(0, 5, 5, 0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.dump());
    // Opened anew for each case, so that each starts from five characters on a single line. All
    // the ranges then come down to the end of the text, and the result is the same for all.
    Open("tia 1");
    // Drops the log messages of earlier cases, which would otherwise be counted for this one.
    sent_.clear();
    Tell("textDocument/didChange",
         {{"textDocument", {{"uri", kUri}, {"version", 2}}},
          {"contentChanges", Json::array({Json{{"range", c.range}, {"text", "\n ka"}}})}});
    EXPECT_EQ(Text(), "tia 1\n ka");
    std::vector<std::string> logged;
    for (const Json& m : sent_) {
      if (m.value("method", "") == "window/logMessage") logged.push_back(m["params"]["message"]);
    }
    if (!c.logged) {
      EXPECT_TRUE(logged.empty()) << logged[0];
      continue;
    }
    ASSERT_FALSE(logged.empty());
    uint32_t line = c.range["end"]["line"];
    EXPECT_EQ(logged.back(), "nibl-lsp: a change of " + std::string(kUri) + " at line " +
                                 std::to_string(line) +
                                 " is past its 1 lines; it was made at the end");
  }
}

TEST_F(ServerTest, Utf8PositionsWhenTheClientOffersThem) {
  Initialize({{"general", {{"positionEncodings", {"utf-8", "utf-16"}}}}});
  // The client offers both encodings and the server takes UTF-8. Character 44 in the change below
  // is then a byte count: 34 bytes before the first accented letter, 5 for the word, a space and 4
  // for the last character.
  EXPECT_EQ(capabilities_["positionEncoding"], "utf-8");
  Open(kSource);
  Tell("textDocument/didChange",
       {{"textDocument", {{"uri", kUri}, {"version", 2}}},
        {"contentChanges", Json::array({Json{{"range", Range(2, 44, 2, 44)}, {"text", "!"}}})}});
  EXPECT_NE(Text().find("\xf0\x9f\x98\x80!\n"), std::string::npos);
}

TEST_F(ServerTest, EachFeatureAnswersFromTheService) {
  Initialize({{"textDocument",
               {{"hover", {{"contentFormat", {"plaintext"}}}},
                {"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}},
                {"rename", {{"prepareSupport", true}}},
                {"inlayHint", Json::object()}}}});
  // The client said it takes inlay hints, which show the same address and nibbles, so code lenses
  // are not offered as well.
  EXPECT_FALSE(capabilities_.contains("codeLensProvider"));
  EXPECT_EQ(capabilities_["renameProvider"]["prepareProvider"], true);
  Open(kSource);
  // `loop` on line 3 (from 0), named by the jump on line 5.
  Json hover = Call("textDocument/hover", At(5, 17))["result"];
  EXPECT_EQ(hover["contents"]["kind"], "plaintext");
  // `loop` is at address 02h, because the `tia` before it takes nibbles 00 and 01.
  EXPECT_NE(hover["contents"]["value"].get<std::string>().find("02h"), std::string::npos);
  EXPECT_EQ(hover["range"], Range(5, 16, 5, 20));
  EXPECT_EQ(Call("textDocument/hover", At(0, 5))["result"], nullptr);  // a comment

  Json definition = Call("textDocument/definition", At(5, 17))["result"];
  EXPECT_EQ(definition["uri"], kUri);
  EXPECT_EQ(definition["range"], Range(3, 0, 3, 4));
  Json params = At(3, 1);
  // With the declaration included there are two references, in the order of the text: the label
  // itself, then the jump's operand.
  params["context"] = {{"includeDeclaration", true}};
  Json references = Call("textDocument/references", params)["result"];
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[1]["range"], Range(5, 16, 5, 20));
  Json highlights = Call("textDocument/documentHighlight", At(3, 1))["result"];
  ASSERT_EQ(highlights.size(), 2u);
  // Kind 3 is a write and 2 a read in the protocol: the label's definition is shown as the former,
  // its use in the jump as the latter.
  EXPECT_EQ(highlights[0]["kind"], 3);
  EXPECT_EQ(highlights[1]["kind"], 2);

  Json prepared = Call("textDocument/prepareRename", At(5, 17))["result"];
  EXPECT_EQ(prepared["placeholder"], "loop");
  Json refused = Call("textDocument/prepareRename", At(3, 9));  // cal
  EXPECT_EQ(ErrorCode(refused), -32803);
  EXPECT_EQ(refused["error"]["message"], "Only a label can be renamed.");
  params = At(5, 17);
  params["newName"] = "again";
  Json edit = Call("textDocument/rename", params)["result"];
  // No documentChanges was announced, so the edits come in the `changes` map under the URI. The
  // server only proposes them; its own text keeps `loop` until the client sends a change.
  ASSERT_EQ(edit["changes"][kUri].size(), 2u);
  EXPECT_EQ(edit["changes"][kUri][0]["newText"], "again");
  // One name for each kind of refusal: a label that exists, a mnemonic, a name that begins with a
  // digit, and one with a space. The message quotes it in backquotes.
  for (const char* taken : {"start", "tia", "9lives", "a b"}) {
    params["newName"] = taken;
    Json answer = Call("textDocument/rename", params);
    EXPECT_EQ(ErrorCode(answer), -32803) << taken;
    EXPECT_NE(answer["error"]["message"].get<std::string>().find('`'), std::string::npos);
  }

  Json symbols = Call("textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}})["result"];
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[0]["name"], "start");
  EXPECT_EQ(symbols[0]["kind"], 14);
  EXPECT_EQ(symbols[1]["selectionRange"], Range(3, 0, 3, 4));

  // Completion: mnemonics at the start, subroutines after cal, labels in
  // an operand.
  auto labels = [&](const Json& at) {
    std::vector<std::string> out;
    Json answer = Call("textDocument/completion", at);
    for (const Json& item : answer["result"]["items"]) {
      out.push_back(item["label"]);
    }
    return out;
  };
  std::vector<std::string> at_start = labels(At(4, 8));
  EXPECT_NE(std::find(at_start.begin(), at_start.end(), "tia"), at_start.end());
  EXPECT_NE(std::find(at_start.begin(), at_start.end(), "org"), at_start.end());
  std::vector<std::string> after_cal = labels(At(3, 18));
  EXPECT_NE(std::find(after_cal.begin(), after_cal.end(), "dspr"), after_cal.end());
  // The cursor stands after "lo", yet `table` must be among the items: the list isn't narrowed to
  // what has been typed.
  std::vector<std::string> in_operand = labels(At(5, 18));
  EXPECT_NE(std::find(in_operand.begin(), in_operand.end(), "table"), in_operand.end());
  EXPECT_NE(std::find(in_operand.begin(), in_operand.end(), "lonibble"), in_operand.end());

  Json signature = Call("textDocument/signatureHelp", At(2, 17))["result"];
  EXPECT_EQ(signature["signatures"][0]["label"], "tia n");
  // The parameter is given as offsets into the label: characters 4 to 5 of "tia n" are the "n".
  EXPECT_EQ(signature["signatures"][0]["parameters"][0]["label"], Json::array({4, 5}));
  EXPECT_EQ(signature["activeParameter"], 0);

  // The inlay hints of lines 2 to 3: the listing's address and nibbles, at
  // the end of each line, in UTF-16 (line 2 ends in a 4-byte character).
  Json hints = Call("textDocument/inlayHint",
                    {{"textDocument", {{"uri", kUri}}}, {"range", Range(2, 0, 3, 0)}})["result"];
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0]["label"], "00:8 3");
  EXPECT_EQ(hints[0]["position"], Json({{"line", 2}, {"character", 40}}));
  EXPECT_EQ(hints[1]["label"], "02:e d");
}

TEST_F(ServerTest, SemanticTokensAreRelativeAndInUtf16) {
  Initialize();
  Open("x: tia 1 ; \xf0\x9f\x98\x80\r\n ka");
  Json data = Call("textDocument/semanticTokens/full", {{"textDocument", {{"uri", kUri}}}})["result"]["data"];
  // x, :, tia, 1, the comment (4 code units: "; " and the pair), ka.
  std::vector<std::vector<int>> tokens;
  for (size_t i = 0; i + 5 <= data.size(); i += 5) {
    tokens.push_back({data[i], data[i + 1], data[i + 2], data[i + 3]});
  }
  // The comment's length is 4: a semicolon, a space and two code units for a character of 4 bytes.
  // `ka` is on a new line, so its character counts from the start of that line.
  std::vector<std::vector<int>> expected = {
      {0, 0, 1, 0}, {0, 1, 1, 5}, {0, 2, 3, 1}, {0, 4, 1, 4}, {0, 2, 4, 6}, {1, 1, 2, 1}};
  EXPECT_EQ(tokens, expected);
  Json ranged = Call("textDocument/semanticTokens/range",
                     {{"textDocument", {{"uri", kUri}}}, {"range", Range(1, 0, 1, 3)}})["result"]["data"];
  // The first token of a ranged answer counts from the start of the document, not of the range, so
  // `ka` has a line distance of 1.
  EXPECT_EQ(ranged, Json::array({1, 1, 2, 1, 0}));
}

TEST_F(ServerTest, CodeLensesForClientsWithoutInlayHints) {
  Initialize();
  ASSERT_TRUE(capabilities_.contains("codeLensProvider"));
  Open(kSource);
  Json lenses = Call("textDocument/codeLens", {{"textDocument", {{"uri", kUri}}}})["result"];
  std::vector<std::string> titles;
  for (const Json& lens : lenses) titles.push_back(lens["command"]["title"]);
  // Each address is the one before plus its nibbles: 00, 02, 04, 06, and 09 after the three of the
  // jump. The operand -1 becomes f, and the jump holds its target 02 as two nibbles. Lines that
  // produce no nibbles, such as the equ, get no lens.
  EXPECT_EQ(titles, (std::vector<std::string>{"00:8 3", "02:e d", "04:9 f", "06:f 0 2",
                                              "09:1 2 3 4 5"}));
  EXPECT_EQ(lenses[0]["range"]["start"], Json({{"line", 2}, {"character", 0}}));
}

TEST_F(ServerTest, MarkdownKeepsTheLinesOfTheText) {
  Initialize({{"textDocument", {{"hover", {{"contentFormat", {"markdown", "plaintext"}}}}}}});
  Open(kSource);
  Json hover = Call("textDocument/hover", At(5, 9))["result"];  // jump
  EXPECT_EQ(hover["contents"]["kind"], "markdown");
  std::string value = hover["contents"]["value"];
  // The table of nibbles is a block of its own.
  EXPECT_NE(value.find("```\n  06h  f"), std::string::npos) << value;
}

TEST_F(ServerTest, OversizeMessagesAreAnsweredWhereTheyCanBe) {
  Initialize();
  Open(kSource);
  Frame frame;
  frame.kind = Frame::kOversize;
  frame.size = kMaxMessage + 1;
  // Of an oversize message only the beginning is at hand, and here it breaks off inside a string.
  // The server has to find the id and the method in it although it can't be parsed as JSON.
  frame.head = R"({"jsonrpc":"2.0","id":42,"method":"textDocument/hover","params":{"textDocument":{"uri":"x)";
  server_.Receive(frame);
  EXPECT_EQ(sent_.back()["id"], 42);
  EXPECT_EQ(ErrorCode(sent_.back()), -32600);
  // The bound as nibl-lsp(1) gives it.
  EXPECT_EQ(sent_.back()["error"]["message"],
            "a message of 268435457 bytes was dropped: the bound is 268435456 bytes "
            "(textDocument/hover)");
  // A change too large to read: the document is no longer followed, and
  // the client is told.
  frame.head = std::string(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")") +
               kUri + R"(","version":9},"contentChanges":[{"text":"xxxx)";
  server_.Receive(frame);
  // With one change lost, the server's text would no longer match the client's and every later
  // position could be wrong, so the document is dropped.
  EXPECT_EQ(server_.Find(kUri), nullptr);
  // An empty list is published so that the old marks vanish from the editor; the array, unlike
  // null, shows that it was sent.
  EXPECT_EQ(Diagnostics(), Json::array());
  EXPECT_EQ(ErrorCode(Call("textDocument/hover", At(0, 0))), -32602);
}

TEST_F(ServerTest, FormattingHonoursTheClientsTabs) {
  Initialize();
  std::string source = "x: tia 3 ;c\r\n ka\r\nloop:\tjump loop\r\n";
  Open(source);
  Analysis analysis = Analyze(source, "my prog.asm", false);
  for (bool spaces : {true, false}) {
    for (uint32_t tab : {4u, 8u}) {
      SCOPED_TRACE(std::to_string(tab) + (spaces ? " spaces" : " tabs"));
      Json options = {{"tabSize", tab}, {"insertSpaces", spaces}};
      Json edits = Call("textDocument/formatting",
                        {{"textDocument", {{"uri", kUri}}}, {"options", options}})["result"];
      // The expected edits come from calling the formatter directly, so this test is about the
      // options and the positions, not the layout. The bound of 100 is beyond the end of this
      // short text, whether in bytes or lines.
      std::vector<Edit> expected = Format(analysis, {tab, spaces}, {0, 100});
      ASSERT_EQ(edits.size(), expected.size());
      ASSERT_FALSE(edits.empty());
      for (size_t i = 0; i < edits.size(); ++i) {
        EXPECT_EQ(edits[i]["newText"], expected[i].text);
        // Each edit is one line's text, its CR LF kept.
        uint32_t line = edits[i]["range"]["start"]["line"];
        // A size in bytes can serve as a character position only because the source is ASCII. The
        // range stops before the CR LF, which therefore stays as it was.
        EXPECT_EQ(edits[i]["range"], Range(line, 0, line, expected[i].span.size()));
      }
      // The range: only the second line.
      Json ranged = Call("textDocument/rangeFormatting",
                         {{"textDocument", {{"uri", kUri}}},
                          {"range", Range(1, 0, 1, 3)},
                          {"options", options}})["result"];
      ASSERT_EQ(ranged.size(), 1u);
      EXPECT_EQ(ranged[0]["range"]["start"]["line"], 1);
    }
  }
  // insertSpaces is missing, and the server refuses the request instead of assuming a value.
  EXPECT_EQ(ErrorCode(Call("textDocument/formatting",
                           {{"textDocument", {{"uri", kUri}}}, {"options", {{"tabSize", 4}}}})),
            -32602);
}

// nibl-lsp(1) gives the bound as 8 MiB: a document of that many bytes is
// analysed, and one byte more is kept but refused.
TEST_F(ServerTest, ADocumentIsAnalysedUpToEightMebibytes) {
  const size_t bound = size_t{8} << 20;
  Initialize();
  std::string text = "        tia     99\n";
  // 64 bytes with its line feed. After the first line of 19 bytes, 131071 of these fit under the
  // bound, and 45 semicolons fill the rest, so the text ends without a line feed exactly at
  // 8388608.
  const std::string comment = "; " + std::string(61, 'c') + "\n";
  while (text.size() + comment.size() <= bound) text += comment;
  text.append(bound - text.size(), ';');
  Open(text);
  // Gives up the test's copy of 8 MiB; from here on the checks read the text the server holds.
  text = std::string();
  ASSERT_EQ(Text().size(), bound);
  Json diagnostics = Diagnostics();
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0]["range"], Range(0, 16, 0, 18));
  EXPECT_EQ(ErrorCode(Call("textDocument/hover", At(0, 9))), 0);
  // The last line is the run of semicolons, a comment, so a byte added at its start changes the
  // size but not the program.
  const uint32_t last = server_.Find(kUri)->index.line_count() - 1;
  auto change = [&](Json range, const char* bytes) {
    Tell("textDocument/didChange",
         {{"textDocument", {{"uri", kUri}, {"version", 2}}},
          {"contentChanges", Json::array({Json{{"range", range}, {"text", bytes}}})}});
  };
  change(Range(last, 0, last, 0), ";");
  ASSERT_EQ(Text().size(), bound + 1);
  ASSERT_EQ(Diagnostics().size(), 1u);
  EXPECT_EQ(Diagnostics()[0]["code"], "document-too-large");
  Json answer = Call("textDocument/hover", At(0, 9));
  // The document is known and the position valid, so the code differs from the -32602 for bad
  // parameters: the request fails because there is no analysis to answer from.
  EXPECT_EQ(ErrorCode(answer), -32803);
  EXPECT_EQ(answer["error"]["message"],
            "my prog.asm is 8388609 bytes long, past the 8388608 bytes that nibl-lsp "
            "assembles as you type.");
  change(Range(last, 0, last, 1), "");
  EXPECT_EQ(Diagnostics().size(), 1u);
}

class SmallBoundTest : public ServerTest {
 protected:
  // A bound of 100 bytes lets the tests cross it with a few short lines.
  SmallBoundTest() : ServerTest(100) {}
};

TEST_F(SmallBoundTest, ADocumentPastTheAnalysisBoundIsKeptNotAnalysed) {
  Initialize();
  std::string big;
  while (big.size() <= 100) big += "        tia 16\n";
  // Each line is 15 bytes, so seven of them, 105 bytes, are the first to pass the bound.
  Open(big);
  // Said once where the user looks, and as the one diagnostic while it
  // lasts.
  auto shown = [&] {
    return std::count_if(sent_.begin(), sent_.end(), [](const Json& m) {
      return m.value("method", "") == "window/showMessage";
    });
  };
  EXPECT_EQ(shown(), 1);
  Json diagnostics = Diagnostics();
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0]["code"], "document-too-large");
  // An empty range at the very start, as the message is about the whole document and not a place
  // in it.
  EXPECT_EQ(diagnostics[0]["range"], Range(0, 0, 0, 0));
  EXPECT_NE(diagnostics[0]["message"].get<std::string>().find("run nibl on it"),
            std::string::npos);
  Json answer = Call("textDocument/hover", At(0, 9));
  EXPECT_EQ(ErrorCode(answer), -32803);
  EXPECT_NE(answer["error"]["message"].get<std::string>().find("past"), std::string::npos);
  EXPECT_EQ(Call("textDocument/diagnostic", {{"textDocument", {{"uri", kUri}}}})
                ["result"]["items"],
            diagnostics);
  // Edits still apply; once small again, it is analysed.
  Tell("textDocument/didChange",
       {{"textDocument", {{"uri", kUri}, {"version", 2}}},
        {"contentChanges", Json::array({Json{{"range", Range(0, 0, 0, 0)}, {"text", " "}}})}});
  // Still too large at 106 bytes, so the message is not shown a second time for this edit.
  EXPECT_EQ(shown(), 1);
  Tell("textDocument/didChange",
       {{"textDocument", {{"uri", kUri}, {"version", 3}}},
        {"contentChanges", Json::array({Json{{"range", Range(1, 0, 99, 0)}, {"text", ""}}})}});
  EXPECT_EQ(Text(), "         tia 16\n");
  EXPECT_EQ(Diagnostics().size(), 1u);
  EXPECT_EQ(Diagnostics()[0]["code"], "integer-overflow");
}

TEST_F(SmallBoundTest, TheBoundItselfIsAnalysed) {
  Initialize();
  for (size_t size : {99, 100, 101}) {
    SCOPED_TRACE(size);
    std::string text = "        tia 16\n";
    // The first line is 15 bytes, so 84, 85 and 86 semicolons make up the three sizes. They form a
    // comment, which leaves the overflow as the only diagnostic.
    text.append(size - text.size(), ';');
    Open(text);
    ASSERT_EQ(Diagnostics().size(), 1u);
    // The bound is inclusive: 100 bytes are analysed and 101 are not, and the hover must follow
    // the same rule as the diagnostics.
    EXPECT_EQ(Diagnostics()[0]["code"], size <= 100 ? "integer-overflow" : "document-too-large");
    EXPECT_EQ(ErrorCode(Call("textDocument/hover", At(0, 9))), size <= 100 ? 0 : -32803);
  }
}

}  // namespace
}  // namespace nibl::lsp
