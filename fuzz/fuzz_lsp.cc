// Takes any bytes as what a client sends the language server after
// initialize, through the message reader and the dispatch: no input may
// crash it or make it throw, everything it sends must be a JSON-RPC
// message, every request must get one answer, and each document's line
// index, kept up through the edits, must be the one its text gives.
//
// The first byte chooses what the client said it can take and how many
// bytes each read gives; the bound on messages and on analysed documents
// is small, so that the paths past them are reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/document.h"
#include "lsp/protocol.h"
#include "lsp/server.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nibl::lsp::Json;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  int answers = 0;
  nibl::lsp::Server server(
      [&answers](const std::string& body) {
        Json message = Json::parse(body, nullptr, false);
        Check(message.is_object() && message["jsonrpc"] == "2.0");
        Check(message.contains("method") || message.contains("id"));
        if (!message.contains("method")) ++answers;
      },
      [](const std::string&) {}, 4096);

  Json capabilities = Json::object();
  if (flags & 1) capabilities["general"]["positionEncodings"] = {"utf-8"};
  if (flags & 2) capabilities["textDocument"]["inlayHint"] = Json::object();
  if (flags & 4) capabilities["textDocument"]["hover"]["contentFormat"] = {"markdown"};
  if (flags & 8) capabilities["textDocument"]["documentSymbol"]["hierarchicalDocumentSymbolSupport"] = true;
  nibl::lsp::Frame init;
  init.kind = nibl::lsp::Frame::kMessage;
  init.body = Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                   {"params", {{"capabilities", capabilities}}}}.dump();
  server.Receive(init);
  Check(answers == 1);

  nibl::lsp::StringSource source(input, 1 + (flags >> 4) * 17);
  nibl::lsp::MessageReader reader(&source, 8192);
  for (;;) {
    nibl::lsp::Frame frame = reader.Next();
    // A well-formed request is answered once, and no frame more than
    // once, until the server was told to exit.
    bool request = false;
    if (frame.kind == nibl::lsp::Frame::kMessage) {
      Json message = Json::parse(frame.body, nullptr, false);
      request = message.is_object() && message.contains("jsonrpc") &&
                message["jsonrpc"] == "2.0" &&
                message.contains("method") && message["method"].is_string() &&
                message.contains("id") &&
                (message["id"].is_string() || message["id"].is_number_integer());
    }
    int before = answers;
    bool finished = server.finished();
    server.Receive(frame);
    if (frame.kind == nibl::lsp::Frame::kEnd) break;
    // As the program does when no message waits.
    if (!reader.HasMessage()) server.AnalysePending();
    if (!finished) {
      int given = answers - before;
      Check(given <= 1);
      if (request) Check(given == 1);
    }
  }
  Check(server.finished());
  for (const auto& [uri, document] : server.documents()) {
    Check(document.index == nibl::lsp::LineIndex(document.text));
  }
  return 0;
}
