// The language server's state and dispatch: the lifecycle, the open
// documents with their analyses, and one handler per method, each turning
// the protocol's positions into the service's byte offsets and its answer
// back into the protocol's JSON. The language itself is the service's.
#ifndef NIBL_LSP_SERVER_H_
#define NIBL_LSP_SERVER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/document.h"
#include "lsp/protocol.h"
#include "service/analysis.h"
#include "service/findings.h"

namespace nibl::lsp {

using Json = nlohmann::json;

// A document larger than this is kept and edited, but not analysed: a
// pass over it would hold every answer up for a second and more.
inline constexpr size_t kMaxAnalysed = size_t{8} << 20;

struct Document {
  std::string uri;
  std::string name;  // the source name in its messages
  int64_t version = 0;
  std::string text;
  // Of the text as it was last analysed, which is the text itself but
  // where `analysed` is false or `pending` is true. Every handler reaches
  // it through Server::AnalysisOf, which brings it up to date first.
  Analysis analysis;
  bool analysed = false;
  // Changed since its last analysis. Changes are made as they come, but
  // analysed and published only once no message waits, or when a request
  // needs the analysis: a burst of them costs one analysis, of the latest
  // text.
  bool pending = false;
  bool told_too_large = false;
  LineIndex index;
};

// The service's plain text as Markdown that shows the same: its
// backquoted words as code, its indented lines (a table of nibbles) as a
// block, and each of its lines as a line.
std::string ToMarkdown(const std::string& text);

class Server {
 public:
  // `send` writes one message body to the client; `log` writes a line to
  // standard error, where nothing may go to the client yet.
  using Send = std::function<void(std::string body)>;
  using Log = std::function<void(const std::string& line)>;
  Server(Send send, Log log, size_t max_analysed = kMaxAnalysed);

  // One frame from the reader.
  void Receive(const Frame& frame);
  // The input ended.
  void InputEnded();
  // Analyses and publishes each document that changed since its last
  // analysis. The caller calls it when no message waits to be read.
  void AnalysePending();
  bool HasPending() const;
  // While a message is being sent: the document whose diagnostics it
  // carries, which makes any earlier one of them that is still unsent
  // moot. Null otherwise.
  const std::string* publishing() const { return publishing_; }

  bool finished() const { return finished_; }
  // 0 after a shutdown request, 1 otherwise, as the protocol says.
  int exit_status() const { return shut_down_ ? 0 : 1; }

  // The error reference's page, as a URL that a diagnostic's code links
  // to with its entry's name after a "#"; empty where there is none.
  void SetReferenceUrl(std::string url) { reference_url_ = std::move(url); }

  // For tests.
  const Document* Find(const std::string& uri) const;
  const std::map<std::string, Document>& documents() const { return documents_; }
  Encoding encoding() const { return encoding_; }

 private:
  enum class State { kWaiting, kRunning, kShutDown };

  void ReceiveFrame(const Frame& frame);
  void Dispatch(const Json& message);
  void Request(const Json& id, const std::string& method, const Json& params);
  void Notification(const std::string& method, const Json& params);
  void Reply(const Json& id, Json result);
  void ReplyRaw(const Json& id, const std::string& result);
  void ReplyError(const Json& id, int code, const std::string& message);
  void Notify(const char* method, Json params);
  void LogMessage(int type, const std::string& text);

  Json Initialize(const Json& params);
  void DidOpen(const Json& params);
  void DidChange(const Json& params);
  void DidClose(const Json& params);
  void ApplyChange(Document* document, const Json& change);
  void Analyse(Document* document);
  void Publish(const Document& document);
  // The document's diagnostics as a JSON array, as pushed and pulled.
  std::string DiagnosticsText(const Document& document);
  std::string TooLargeText(const Document& document) const;
  void AppendFinding(std::string* out, const Document& document,
                     PositionCursor& cursor, PositionCursor& related,
                     const Finding& finding) const;
  std::string WorkspaceEditText(const Document& document,
                                const std::vector<Edit>& edits) const;

  std::string PullDiagnostics(const Json& params);
  std::string CodeActions(const Json& params);
  Json Hover(const Json& params);
  Json Definition(const Json& params);
  std::string References(const Json& params);
  std::string Highlights(const Json& params);
  Json PrepareRename(const Json& params);
  std::string Rename(const Json& params);
  Json Symbols(const Json& params);
  std::string Completion(const Json& params);
  Json SignatureHelp(const Json& params);
  std::string SemanticTokens(const Json& params, bool ranged);
  std::string SemanticTokensFull(const Json& params);
  std::string SemanticTokensRange(const Json& params);
  Json InlayHints(const Json& params);
  Json CodeLenses(const Json& params);
  Json Format(const Json& params, bool ranged);
  Json Formatting(const Json& params);
  Json RangeFormatting(const Json& params);

  Document& DocumentOf(const Json& params);
  const Analysis& AnalysisOf(Document& document);
  uint32_t OffsetOf(const Document& document, const Json& position);
  Span SpanOf(const Document& document, const Json& range);
  void AppendRange(std::string* out, PositionCursor& cursor, Span span) const;
  Json RangeJson(const Document& document, Span span) const;
  Json RangeJson(PositionCursor& cursor, Span span) const;
  PositionCursor CursorOf(const Document& document) const;
  Json LocationJson(const Document& document, Span span) const;
  Json LocationJson(const Document& document, PositionCursor& cursor, Span span) const;
  Json Markup(const std::string& text, bool markdown) const;

  Send send_;
  Log log_;
  size_t max_analysed_;
  State state_ = State::kWaiting;
  bool shut_down_ = false;
  bool finished_ = false;
  std::map<std::string, Document> documents_;
  const std::string* publishing_ = nullptr;

  // What the client said it can take.
  Encoding encoding_ = Encoding::kUtf16;
  bool hover_markdown_ = false;
  bool completion_markdown_ = false;
  bool signature_markdown_ = false;
  bool hierarchical_symbols_ = false;
  bool document_changes_ = false;
  bool code_lens_ = false;
  bool related_information_ = false;
  bool show_refusals_ = false;
  std::string reference_url_;
};

}  // namespace nibl::lsp

#endif  // NIBL_LSP_SERVER_H_
