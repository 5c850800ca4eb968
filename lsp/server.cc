#include "lsp/server.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "service/format.h"
#include "service/queries.h"

namespace nibl::lsp {
namespace {

// JSON-RPC's error codes, and the protocol's.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
// For a request that is well formed but cannot be met as things stand: a document that has no
// analysis, or a rename that is refused.
constexpr int kRequestFailed = -32803;

// window/logMessage's and showMessage's types.
constexpr int kError = 1;
constexpr int kWarning = 2;

// A request that cannot be answered: the error it gets, and whether the
// message is also to be shown to the user.
struct RpcError {
  int code;
  std::string message;
  bool shown = false;
};

// Does not return, so a caller can use a value right after its check without an else.
[[noreturn]] void Invalid(const std::string& message) {
  throw RpcError{kInvalidParams, message};
}

// `where` names the object for the error text, as in "params has no `position`". The result refers
// into `object` and lives no longer than it does.
const Json& Member(const Json& object, const char* key, const char* where) {
  if (!object.is_object()) Invalid(std::string(where) + " is not an object");
  auto it = object.find(key);
  if (it == object.end()) {
    Invalid(std::string(where) + " has no `" + key + "`");
  }
  return *it;
}

std::string StringMember(const Json& object, const char* key, const char* where) {
  const Json& value = Member(object, key, where);
  if (!value.is_string()) {
    Invalid(std::string(where) + "." + key + " is not a string");
  }
  return value.get<std::string>();
}

// A non-negative whole number that fits 32 bits, as positions are.
uint32_t UintMember(const Json& object, const char* key, const char* where) {
  const Json& value = Member(object, key, where);
  // The order of the tests matters. An unsigned value of 2^63 or more turns negative as int64_t
  // and is refused by the first comparison; 4294967296 passes that one and is refused by the next,
  // while 4294967295 is taken. A number written with a fraction, even 1.0, is no integer to the
  // library and is refused too.
  if (!value.is_number_integer() || value.get<int64_t>() < 0 ||
      (value.is_number_unsigned() &&
       value.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) ||
      (!value.is_number_unsigned() &&
       value.get<int64_t>() > std::numeric_limits<uint32_t>::max())) {
    Invalid(std::string(where) + "." + key + " is not a whole number from 0");
  }
  return static_cast<uint32_t>(value.get<uint64_t>());
}

// A member looked up along a path, or null where any step is missing.
const Json* Path(const Json& object, std::initializer_list<const char*> keys) {
  // The pointer returned leads into `object`. A member that is there with the value null gives a
  // pointer to that null, which is not the same as a missing member.
  const Json* at = &object;
  for (const char* key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// Takes what Path returned as it is: a missing list, or a member that is no list, holds nothing.
bool Contains(const Json* array, const char* value) {
  if (array == nullptr || !array->is_array()) return false;
  for (const Json& item : *array) {
    if (item.is_string() && item.get<std::string>() == value) return true;
  }
  return false;
}

// The first of markdown and plain text in the client's order of liking.
bool PrefersMarkdown(const Json* formats) {
  // A client that names no format, or none of the two known here, gets plain text.
  if (formats == nullptr || !formats->is_array()) return false;
  for (const Json& item : *formats) {
    if (!item.is_string()) continue;
    if (item.get<std::string>() == "markdown") return true;
    if (item.get<std::string>() == "plaintext") return false;
  }
  return false;
}

// A missing member and one that is not a boolean both count as false, so a malformed capability is
// taken as not supported.
bool IsTrue(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

// Initialize sends this list as the legend, and the token data then names a type by its index in
// it. The order must therefore stay that of TypeIndex: "number" stands at 4, as kNumber does. A
// type added to one belongs at the same place in the other.
const char* const kTokenTypes[] = {"variable", "keyword", "macro", "function",
                                   "number", "operator", "comment"};
const char* const kTokenModifiers[] = {"declaration", "readonly", "defaultLibrary"};
enum TypeIndex { kVariable, kKeyword, kMacro, kFunction, kNumber, kOperator, kComment };
// Each modifier is one bit, and the bit's number is the index in kTokenModifiers: "defaultLibrary"
// is at 2, so its value is 4. A label's definition carries declaration and readonly together,
// which makes 3.
constexpr uint32_t kDeclaration = 1, kReadonly = 2, kDefaultLibrary = 4;

// A token's type and modifiers in the legend; false for a token shown as
// plain text (a name that nothing took).
bool Classify(TokenKind kind, uint32_t* type, uint32_t* modifiers) {
  *modifiers = 0;
  switch (kind) {
    case TokenKind::kLabelDefinition:
      *type = kVariable;
      *modifiers = kDeclaration | kReadonly;
      return true;
    case TokenKind::kLabelReference:
      *type = kVariable;
      *modifiers = kReadonly;
      return true;
    case TokenKind::kMnemonic:
      *type = kKeyword;
      return true;
    case TokenKind::kDirective:
      *type = kMacro;
      return true;
    case TokenKind::kSubroutine:
      *type = kFunction;
      *modifiers = kDefaultLibrary;
      return true;
    case TokenKind::kNibbleFunction:
      *type = kFunction;
      *modifiers = kDefaultLibrary;
      return true;
    case TokenKind::kNumber:
      *type = kNumber;
      return true;
    case TokenKind::kOperator:
      *type = kOperator;
      return true;
    case TokenKind::kLocation:
      *type = kVariable;
      *modifiers = kReadonly | kDefaultLibrary;
      return true;
    case TokenKind::kComment:
      *type = kComment;
      return true;
    case TokenKind::kOther:
      // `type` is left unset here, so a caller has to test the result before it reads it.
      return false;
  }
  return false;
}

// The protocol's kinds for the service's items.
int CompletionKind(CompletionItem::Kind kind) {
  switch (kind) {
    case CompletionItem::kMnemonic:
    case CompletionItem::kDirective:
      return 14;  // Keyword
    case CompletionItem::kSubroutine:
    case CompletionItem::kFunction:
      return 3;  // Function
    case CompletionItem::kLabel:
      return 21;  // Constant
  }
  return 1;
}

// The one way out for messages built as trees, written on a single line. The library's default
// would be to throw on bytes that are not UTF-8; with `replace` they become replacement characters
// and the message still goes out.
std::string Dump(const Json& message) {
  // Text from the document is cut at byte counts in places; a broken
  // character must not stop the message.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// What the start of an oversize message says of it: its id, its method and
// the first document it names, where they came before the cut.
void ReadHead(const std::string& head, Json* id, std::string* method,
              std::string* uri) {
  // The head is usually cut in the middle of a value, and a parser that builds a tree would then
  // give nothing. This one reports each value as it is read, so what came before the cut is kept.
  // The outputs are left untouched for whatever was not found.
  struct Sax : Json::json_sax_t {
    Json* id;
    std::string* method;
    std::string* uri;
    // 1 inside the outermost object. In {"id":7,"params":{"id":9}} the 7 is met at depth 1 and
    // taken, the 9 at depth 2 and passed over.
    int depth = 0;
    std::string last_key;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(int64_t v) override { return Scalar(Json(v)); }
    bool number_unsigned(uint64_t v) override { return Scalar(Json(v)); }
    bool number_float(double, const std::string&) override { return true; }
    bool string(std::string& v) override {
      if (depth == 1 && last_key == "method") *method = v;
      // Taken at whatever depth it stands, since a document's uri lies inside params.textDocument;
      // the first one wins.
      if (last_key == "uri" && uri->empty()) *uri = v;
      return Scalar(Json(v));
    }
    bool binary(Json::binary_t&) override { return true; }
    bool start_object(size_t) override { return Open(); }
    bool key(std::string& k) override {
      last_key = k;
      return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(size_t) override { return Open(); }
    bool end_array() override { return Close(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override {
      return false;  // the cut, where the head ends
    }
    bool Open() {
      ++depth;
      // Elements of an array have no key of their own. Without the clearing, the x in
      // {"uri":["x"]} would still be under the key "uri" and be taken for one.
      last_key.clear();
      return true;
    }
    bool Close() {
      --depth;
      return true;
    }
    bool Scalar(const Json& value) {
      if (depth == 1 && last_key == "id") *id = value;
      return true;
    }
  } sax;
  sax.id = id;
  sax.method = method;
  sax.uri = uri;
  // The result is not looked at: a parse error is how a cut head ends, and the values set before
  // it stand.
  Json::sax_parse(head, &sax, Json::input_format_t::json, false);
}

// A string as JSON, quoted and escaped. Text that is not all ASCII goes
// through the library, which replaces what is not UTF-8.
void AppendJsonString(std::string* out, std::string_view text) {
  for (unsigned char c : text) {
    // This test has to finish before a quote is written, because Dump writes the quotes itself.
    if (c >= 0x80) {
      *out += Dump(Json(std::string(text)));
      return;
    }
  }
  *out += '"';
  size_t run = 0;  // the start of the bytes that need no escape
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Plain bytes are copied a run at a time, not one by one. For a"b the quote at 1 first flushes
    // the a, then writes its escape and moves `run` to 2; the b goes out with the last append
    // after the loop.
    out->append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        *out += escaped;
      }
    }
  }
  out->append(text.data() + run, text.size() - run);
  *out += '"';
}

// A number as JSON, with no string of its own on the way.
void AppendNumber(std::string* out, uint32_t value) {
  // The largest value, 4294967295, has ten digits, so to_chars cannot run out of room and its
  // error code needs no test.
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, static_cast<size_t>(end - digits));
}

std::string SizeText(size_t bytes) {
  return std::to_string(bytes) + " bytes";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Code shown as it is: a backslash is no escape inside a code span, so
// nothing is escaped; the fence is longer than any run of backquotes in
// it, with a blank inside where the code begins or ends with one.
void AppendCodeSpan(std::string* out, std::string_view code) {
  size_t longest = 0;
  for (size_t i = 0, run = 0; i < code.size(); ++i) {
    run = code[i] == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool pad = code.front() == '`' || code.back() == '`' ||
                   (code.front() == ' ' && code.back() == ' ');
  *out += fence;
  if (pad) *out += ' ';
  *out += code;
  if (pad) *out += ' ';
  *out += fence;
}

// Where the service's backquoted word that opens at `open` closes: the
// next backquote that no other follows, with something between. It may
// quote a backquote of the document ("```" is the word `).
size_t CodeSpanEnd(std::string_view line, size_t open) {
  for (size_t j = open + 2; j < line.size(); ++j) {
    if (line[j] == '`' && (j + 1 == line.size() || line[j + 1] != '`')) return j;
  }
  return std::string_view::npos;
}

// True where a line that starts so would be read as a heading, a quote, a
// list item or a rule.
bool StartsABlock(std::string_view line, size_t* escape_at) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return false;
  auto blank_after = [&](size_t at) { return at + 1 == line.size() || IsBlank(line[at + 1]); };
  char c = line[i];
  *escape_at = i;
  if (c == '#' || c == '>') return true;
  if ((c == '-' || c == '+' || c == '*') && blank_after(i)) return true;
  if (line.find_first_not_of(" \t=") == std::string_view::npos ||
      line.find_first_not_of(" \t-") == std::string_view::npos ||
      line.find_first_not_of(" \t_") == std::string_view::npos) {
    return true;  // an underline, or a rule
  }
  size_t digits = i;
  while (digits < line.size() && digits - i < 9 && line[digits] >= '0' && line[digits] <= '9') {
    ++digits;
  }
  if (digits > i && digits < line.size() && (line[digits] == '.' || line[digits] == ')') &&
      blank_after(digits)) {
    *escape_at = digits;
    return true;
  }
  return false;
}

// A line of text outside code: each character that Markdown would read
// as more than itself is escaped, and only those.
std::string EscapeMarkdownLine(std::string_view line) {
  std::string out;
  size_t block_at = std::string_view::npos;
  if (!StartsABlock(line, &block_at)) block_at = std::string_view::npos;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const char before = i > 0 ? line[i - 1] : ' ';
    const char after = i + 1 < line.size() ? line[i + 1] : ' ';
    if (c == '`') {
      size_t close = CodeSpanEnd(line, i);
      if (close != std::string_view::npos) {
        AppendCodeSpan(&out, line.substr(i + 1, close - i - 1));
        i = close;
        continue;
      }
    }
    bool escape = false;
    switch (c) {
      case '\\':
      case '`':
      case '~':
        escape = true;
        break;
      case '*':
        escape = !(IsBlank(before) && IsBlank(after));
        break;
      case '_':
        escape = !(IsAlphanumeric(before) && IsAlphanumeric(after));
        break;
      case '[':
        escape = line.find(']', i) != std::string_view::npos;
        break;
      case '<':
        escape = IsAlphanumeric(after) || after == '/' || after == '!' || after == '?';
        break;
      case '&':
        escape = IsAlphanumeric(after) || after == '#';
        break;
      default:
        break;
    }
    if (escape || i == block_at) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// The service's lines stay lines: a line break is two blanks at the end
// of the line, which the renderers show as a break and a client that shows
// the text as it is shows as nothing. Hard breaks written as a backslash
// show raw in some clients, and paragraphs would double every line's
// height.
std::string ToMarkdown(const std::string& text) {
  std::string out;
  bool in_block = false;
  bool after_text = false;  // the last line written was text
  auto end_line = [&out] {
    if (!out.empty()) out += '\n';
  };
  for (size_t start = 0;;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    const bool indented = line.substr(0, 2) == "  ";
    if (indented != in_block) {
      end_line();
      out += "```";
      in_block = indented;
      after_text = false;
    }
    if (in_block) {
      end_line();
      out += line;
    } else if (line.empty()) {
      if (start > 0) out += '\n';
      after_text = false;
    } else {
      if (after_text) out += "  ";
      end_line();
      out += EscapeMarkdownLine(line);
      after_text = true;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  if (in_block) out += "\n```";
  return out;
}

Server::Server(Send send, Log log, size_t max_analysed)
    : send_(std::move(send)), log_(std::move(log)), max_analysed_(max_analysed) {}

// Null when the uri is not open. The pointer leads into documents_, so it ends with the entry: at
// a close, at shutdown, or when an oversize change drops the document.
const Document* Server::Find(const std::string& uri) const {
  auto it = documents_.find(uri);
  return it == documents_.end() ? nullptr : &it->second;
}

void Server::Receive(const Frame& frame) {
  try {
    ReceiveFrame(frame);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside any handler, as in reading the message or
    // writing an answer: the message is lost, the server and its
    // documents are not.
    static const std::string kLost = "nibl-lsp: out of memory: a message was dropped";
    // Logging may itself need memory. A second failure is swallowed so that it does not leave
    // Receive.
    try {
      log_(kLost);
    } catch (const std::bad_alloc&) {
    }
  }
}

void Server::ReceiveFrame(const Frame& frame) {
  // After exit or the end of the input, frames are passed over without a log line or an answer.
  if (finished_) return;
  // A problem with the framing does not stop the frame: a message with a wrong Content-Length is
  // warned about here and then handled like any other.
  if (!frame.problem.empty()) LogMessage(kWarning, "nibl-lsp: " + frame.problem);
  switch (frame.kind) {
    case Frame::kEnd:
      InputEnded();
      return;
    case Frame::kGarbage:
      // Garbage that came with a problem has been logged just above, so a second line would tell
      // the same thing twice.
      if (frame.problem.empty()) {
        LogMessage(kWarning, "nibl-lsp: skipped " + SizeText(frame.size) +
                                 " that were no message");
      }
      return;
    case Frame::kOversize: {
      // Its start may say what it was: a request gets its error, and a
      // document it would have changed is no longer followed.
      std::string text = "nibl-lsp: a message of " + SizeText(frame.size) +
                         " was dropped: the bound is " + SizeText(kMaxMessage);
      Json id;
      std::string method, uri;
      ReadHead(frame.head, &id, &method, &uri);
      if (!method.empty()) text += " (" + method + ")";
      LogMessage(kError, text);
      // A null id means that none was found before the cut, or that the message was a
      // notification; neither can be answered.
      if (!id.is_null() && state_ != State::kWaiting) {
        // Drops the ten characters of "nibl-lsp: ", which the log line needs and an error reply
        // does not.
        ReplyError(id, kInvalidRequest, text.substr(10));
      }
      if (!uri.empty() && (method == "textDocument/didChange" ||
                           method == "textDocument/didOpen")) {
        auto it = documents_.find(uri);
        if (it != documents_.end()) {
          // The text held here lacks the dropped change, so the ranges of later changes would fall
          // in the wrong places. Once the entry is gone those changes are refused as being for a
          // document that is not open, until the client opens it again.
          documents_.erase(it);
          // An empty list takes away the marks the client still shows for this document.
          Notify("textDocument/publishDiagnostics",
                 {{"uri", uri}, {"diagnostics", Json::array()}});
          Notify("window/showMessage",
                 {{"type", kError},
                  {"message", "nibl-lsp no longer follows " + uri +
                                  ": a change to it was past the message bound. "
                                  "Close it and open it again."}});
        }
      }
      return;
    }
    case Frame::kMessage:
      break;
  }
  // With exceptions turned off, bad text gives a discarded value. The reply carries a null id
  // because none could be read.
  Json message = Json::parse(frame.body, nullptr, false);
  if (message.is_discarded()) {
    LogMessage(kError, "nibl-lsp: a message that is no JSON");
    ReplyError(nullptr, kParseError, "The message is not JSON.");
    return;
  }
  Dispatch(message);
}

bool Server::HasPending() const {
  for (const auto& [uri, document] : documents_) {
    if (document.pending) return true;
  }
  return false;
}

void Server::AnalysePending() {
  if (state_ != State::kRunning) return;
  for (auto& [uri, document] : documents_) {
    if (!document.pending) continue;
    try {
      Analyse(&document);
    } catch (const std::bad_alloc&) {
      // The diagnostics were lost on the way; the next change sends them.
      LogMessage(kError, "nibl-lsp: out of memory to publish " + document.name);
    }
  }
}

void Server::InputEnded() {
  if (finished_) return;
  // An input that ends after shutdown, with no exit, is passed in silence. After an exit the
  // function has already returned above.
  if (!shut_down_) {
    log_("nibl-lsp: the input ended without shutdown and exit");
  }
  finished_ = true;
}

// Checks the envelope in an order that lets a refusal name the request: the id comes first, since
// the replies after it send it back. A message with an id becomes a request, one without becomes a
// notification.
void Server::Dispatch(const Json& message) {
  if (!message.is_object()) {
    ReplyError(nullptr, kInvalidRequest, "A message must be a JSON object.");
    return;
  }
  auto method = message.find("method");
  auto id = message.find("id");
  bool has_id = id != message.end();
  // An id of null and one with a fraction are refused here, and the reply then carries null in
  // place of an id it could not use.
  if (has_id && !id->is_string() && !id->is_number_integer()) {
    ReplyError(nullptr, kInvalidRequest, "A request's id must be a number or a string.");
    return;
  }
  auto version = message.find("jsonrpc");
  // Compared as a string: the library's comparison with a literal makes a
  // value of it where no exception may leave.
  if (version == message.end() || !version->is_string() ||
      version->get_ref<const std::string&>() != "2.0") {
    // Without an id there is nobody to send an error to, so a notification with the wrong version
    // leaves a log line.
    if (has_id) {
      ReplyError(*id, kInvalidRequest, "A message must say \"jsonrpc\": \"2.0\".");
    } else {
      LogMessage(kWarning, "nibl-lsp: a message without \"jsonrpc\": \"2.0\" was dropped");
    }
    return;
  }
  if (method == message.end()) {
    // A response: the server sends no requests, so none is awaited.
    if (has_id && (message.contains("result") || message.contains("error"))) return;
    ReplyError(has_id ? *id : Json(), kInvalidRequest, "A message without a method.");
    return;
  }
  if (!method->is_string()) {
    ReplyError(has_id ? *id : Json(), kInvalidRequest, "A method must be a string.");
    return;
  }
  // Stands in for params that were left out. Handlers can then take a reference in either case,
  // and Member reports which member is missing, as in "params has no `textDocument`".
  static const Json kNoParams = Json::object();
  auto params = message.find("params");
  const Json& p = params == message.end() ? kNoParams : *params;
  std::string name = method->get<std::string>();
  // The id alone decides, not the method's name. A didOpen sent with an id goes to Request and, on
  // a running server, is answered as an unknown method.
  if (has_id) {
    Request(*id, name, p);
  } else {
    Notification(name, p);
  }
}

void Server::Request(const Json& id, const std::string& method,
                     const Json& params) {
  try {
    if (state_ == State::kWaiting && method != "initialize") {
      throw RpcError{kServerNotInitialized, "The server is not initialized yet."};
    }
    if (state_ == State::kShutDown) {
      throw RpcError{kInvalidRequest, "The server was shut down."};
    }
    using Handler = Json (Server::*)(const Json&);
    static const std::map<std::string, Handler, std::less<>> kHandlers = {
        {"textDocument/hover", &Server::Hover},
        {"textDocument/definition", &Server::Definition},
        {"textDocument/prepareRename", &Server::PrepareRename},
        {"textDocument/documentSymbol", &Server::Symbols},
        {"textDocument/signatureHelp", &Server::SignatureHelp},
        {"textDocument/inlayHint", &Server::InlayHints},
        {"textDocument/codeLens", &Server::CodeLenses},
        {"textDocument/formatting", &Server::Formatting},
        {"textDocument/rangeFormatting", &Server::RangeFormatting},
    };
    // The answers that grow with the document come as JSON text.
    using RawHandler = std::string (Server::*)(const Json&);
    static const std::map<std::string, RawHandler, std::less<>> kRawHandlers = {
        {"textDocument/completion", &Server::Completion},
        {"textDocument/references", &Server::References},
        {"textDocument/documentHighlight", &Server::Highlights},
        {"textDocument/rename", &Server::Rename},
        {"textDocument/diagnostic", &Server::PullDiagnostics},
        {"textDocument/codeAction", &Server::CodeActions},
        {"textDocument/semanticTokens/full", &Server::SemanticTokensFull},
        {"textDocument/semanticTokens/range", &Server::SemanticTokensRange},
    };
    Json result;
    if (method == "initialize") {
      if (state_ != State::kWaiting) {
        throw RpcError{kInvalidRequest, "initialize was sent twice."};
      }
      result = Initialize(params);
      Reply(id, std::move(result));
      state_ = State::kRunning;
      return;
    } else if (method == "shutdown") {
      // Every change gets its diagnostics, the last ones too.
      AnalysePending();
      state_ = State::kShutDown;
      shut_down_ = true;
      documents_.clear();
    } else if (auto raw = kRawHandlers.find(method); raw != kRawHandlers.end()) {
      ReplyRaw(id, (this->*(raw->second))(params));
      return;
    } else if (auto it = kHandlers.find(method); it != kHandlers.end()) {
      result = (this->*(it->second))(params);
    } else {
      throw RpcError{kMethodNotFound, "nibl-lsp has no method " + method + "."};
    }
    Reply(id, std::move(result));
  } catch (const RpcError& error) {
    ReplyError(id, error.code, error.message);
    // After the answer, so that it is the last word a client shows.
    if (error.shown) Notify("window/showMessage", {{"type", kError}, {"message", error.message}});
  } catch (const std::bad_alloc&) {
    ReplyError(id, kInternalError, "nibl-lsp ran out of memory for " + method + ".");
  } catch (const std::exception& e) {
    ReplyError(id, kInternalError, std::string("nibl-lsp failed: ") + e.what());
  }
}

void Server::Notification(const std::string& method, const Json& params) {
  // Tested before the state, so exit ends the server even when it was never initialized or has
  // already been shut down.
  if (method == "exit") {
    finished_ = true;
    return;
  }
  if (state_ != State::kRunning) return;  // dropped, as the protocol says
  try {
    if (method == "textDocument/didOpen") {
      DidOpen(params);
    } else if (method == "textDocument/didChange") {
      DidChange(params);
    } else if (method == "textDocument/didClose") {
      DidClose(params);
    }
    // initialized, didSave, $/cancelRequest (every request is answered
    // before the next is read), $/setTrace and the rest need nothing.
  } catch (const RpcError& error) {
    // A notification has no reply to carry an error, so the log is where a refused open or change
    // is told.
    LogMessage(kError, "nibl-lsp: " + method + ": " + error.message);
  } catch (const std::bad_alloc&) {
    LogMessage(kError, "nibl-lsp: " + method + ": out of memory");
  } catch (const std::exception& e) {
    LogMessage(kError, "nibl-lsp: " + method + ": " + e.what());
  }
}

void Server::Reply(const Json& id, Json result) {
  send_(Dump({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

// `result` is put into the message as it stands: it must be one complete JSON value, with its
// strings already escaped. The id goes through Dump because it may be a string.
void Server::ReplyRaw(const Json& id, const std::string& result) {
  send_(R"({"jsonrpc":"2.0","id":)" + Dump(id) + R"(,"result":)" + result + "}");
}

void Server::ReplyError(const Json& id, int code, const std::string& message) {
  send_(Dump({{"jsonrpc", "2.0"},
              {"id", id},
              {"error", {{"code", code}, {"message", message}}}}));
}

void Server::Notify(const char* method, Json params) {
  send_(Dump({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}));
}

void Server::LogMessage(int type, const std::string& text) {
  // Until initialize is answered, only standard error may hear it.
  if (state_ == State::kWaiting) {
    log_(text);
  } else {
    Notify("window/logMessage", {{"type", type}, {"message", text}});
  }
}

// Lifecycle and documents.

Json Server::Initialize(const Json& params) {
  const Json* caps = Path(params, {"capabilities"});
  static const Json kNone = Json::object();
  const Json& c = caps != nullptr && caps->is_object() ? *caps : kNone;
  encoding_ = Contains(Path(c, {"general", "positionEncodings"}), "utf-8")
                  ? Encoding::kUtf8
                  : Encoding::kUtf16;
  hover_markdown_ = PrefersMarkdown(Path(c, {"textDocument", "hover", "contentFormat"}));
  completion_markdown_ = PrefersMarkdown(
      Path(c, {"textDocument", "completion", "completionItem", "documentationFormat"}));
  signature_markdown_ = PrefersMarkdown(Path(
      c, {"textDocument", "signatureHelp", "signatureInformation", "documentationFormat"}));
  hierarchical_symbols_ =
      IsTrue(Path(c, {"textDocument", "documentSymbol", "hierarchicalDocumentSymbolSupport"}));
  document_changes_ = IsTrue(Path(c, {"workspace", "workspaceEdit", "documentChanges"}));
  related_information_ =
      IsTrue(Path(c, {"textDocument", "publishDiagnostics", "relatedInformation"}));
  // Inlay hints where the client shows them, code lenses where it does not.
  code_lens_ = Path(c, {"textDocument", "inlayHint"}) == nullptr;
  bool prepare = IsTrue(Path(c, {"textDocument", "rename", "prepareSupport"}));
  // A client that drops a failed request's message asks for it this way.
  show_refusals_ = IsTrue(Path(params, {"initializationOptions", "showRefusals"}));

  Json legend = {{"tokenTypes", kTokenTypes}, {"tokenModifiers", kTokenModifiers}};
  Json capabilities = {
      {"positionEncoding", encoding_ == Encoding::kUtf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
      {"hoverProvider", true},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentHighlightProvider", true},
      {"documentSymbolProvider", true},
      {"completionProvider", {{"resolveProvider", false}}},
      {"signatureHelpProvider",
       {{"triggerCharacters", {" "}}, {"retriggerCharacters", {","}}}},
      {"semanticTokensProvider",
       {{"legend", legend}, {"range", true}, {"full", true}}},
      {"inlayHintProvider", true},
      {"documentFormattingProvider", true},
      {"documentRangeFormattingProvider", true},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
      {"diagnosticProvider",
       {{"interFileDependencies", false}, {"workspaceDiagnostics", false}}},
  };
  if (prepare) {
    capabilities["renameProvider"] = {{"prepareProvider", true}};
  } else {
    capabilities["renameProvider"] = true;
  }
  if (code_lens_) capabilities["codeLensProvider"] = {{"resolveProvider", false}};
  return {{"capabilities", capabilities},
          {"serverInfo", {{"name", "nibl-lsp"}, {"version", NIBL_VERSION}}}};
}

void Server::DidOpen(const Json& params) {
  const Json& item = Member(params, "textDocument", "params");
  std::string uri = StringMember(item, "uri", "params.textDocument");
  std::string text = StringMember(item, "text", "params.textDocument");
  const Json* version = Path(item, {"version"});
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    Invalid("the document is past 4 GB");
  }
  Document& document = documents_[uri];
  document.uri = uri;
  document.name = SourceNameOfUri(uri);
  document.version = version != nullptr && version->is_number_integer()
                         ? version->get<int64_t>()
                         : 0;
  document.index.Build(text);
  document.text = std::move(text);
  document.pending = true;
}

void Server::DidChange(const Json& params) {
  const Json& item = Member(params, "textDocument", "params");
  std::string uri = StringMember(item, "uri", "params.textDocument");
  auto it = documents_.find(uri);
  if (it == documents_.end()) Invalid(uri + " is not open");
  Document& document = it->second;
  const Json& changes = Member(params, "contentChanges", "params");
  if (!changes.is_array()) Invalid("params.contentChanges is not an array");
  const Json* version = Path(item, {"version"});
  if (version != nullptr && version->is_number_integer()) {
    document.version = version->get<int64_t>();
  }
  // Every change that can be made is made, and the document analysed
  // after all of them, even when one of them was refused.
  std::optional<RpcError> refused;
  for (const Json& change : changes) {
    try {
      ApplyChange(&document, change);
    } catch (const RpcError& error) {
      if (!refused) refused = error;
    } catch (const std::bad_alloc&) {
      // The text holds the changes made so far; its index is made anew.
      if (!refused) refused = RpcError{kInternalError, "out of memory for a change"};
      document.index = LineIndex();
      document.index.Build(document.text);
      break;
    }
  }
  document.pending = true;
  if (refused) throw *refused;
}

void Server::ApplyChange(Document* document, const Json& change) {
  std::string& text = document->text;
  const Json& replacement = Member(change, "text", "a content change");
  if (!replacement.is_string()) Invalid("a content change's text is not a string");
  const std::string& bytes = replacement.get_ref<const std::string&>();
  // A change without a range is the whole new text. Member above has already made sure that
  // `change` is an object.
  auto range = change.find("range");
  if (range == change.end()) {
    if (bytes.size() >= std::numeric_limits<uint32_t>::max()) {
      Invalid("the document would be past 4 GB");
    }
    text = bytes;
    document->index.Build(text);
    return;
  }
  // A change outside the text is made at its end, and said so: the
  // document is then the client's no longer, and the log tells why.
  uint32_t begin = 0, end = 0;
  // Both ends are converted before the text is touched, since each of them counts in the text as
  // it was.
  auto convert = [&](const char* key, uint32_t* offset) {
    const Json& at = Member(*range, key, "a content change's range");
    Position position{UintMember(at, "line", key), UintMember(at, "character", key)};
    if (!document->index.ToOffset(text, position, encoding_, offset)) {
      *offset = static_cast<uint32_t>(text.size());
      LogMessage(kWarning, "nibl-lsp: a change of " + document->uri + " at line " +
                               std::to_string(position.line) + " is past its " +
                               std::to_string(document->index.line_count()) +
                               " lines; it was made at the end");
    }
  };
  convert("start", &begin);
  convert("end", &end);
  // A range given back to front is read as the same span; without this the length `end - begin`
  // would wrap around.
  if (end < begin) std::swap(begin, end);
  // Works out the length the text will have: 10 bytes with 4 replaced by 6 give 12. Tested before
  // the replacement, so a refused change leaves the text and its index as they were.
  if (text.size() - (end - begin) + bytes.size() >= std::numeric_limits<uint32_t>::max()) {
    Invalid("the document would be past 4 GB");
  }
  text.replace(begin, end - begin, bytes);
  // Gets the new text but the old offsets: `begin` and `end` are where the replaced bytes stood,
  // and the last argument is how many stand there now. It has to follow each edit of the text, or
  // later positions would be looked up in the wrong lines.
  document->index.Replace(text, begin, end, static_cast<uint32_t>(bytes.size()));
}

void Server::DidClose(const Json& params) {
  const Json& item = Member(params, "textDocument", "params");
  std::string uri = StringMember(item, "uri", "params.textDocument");
  // Closing a document that is not followed is no error. That happens after an oversize change has
  // dropped it, and its marks were cleared then.
  if (documents_.erase(uri) == 0) return;
  Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Json::array()}});
}

void Server::Analyse(Document* document) {
  // The analysis gets a copy of the text: should memory run out in it, the
  // document is still whole, and answers again once memory is there.
  document->pending = false;
  document->analysis = Analysis();
  document->analysed = false;
  if (document->text.size() > max_analysed_) {
    // Said once as it grows past the bound, not at every keystroke.
    if (!document->told_too_large) {
      document->told_too_large = true;
      Notify("window/showMessage",
             {{"type", kWarning}, {"message", "nibl-lsp: " + TooLargeText(*document)}});
    }
  } else {
    try {
      document->analysis = nibl::Analyze(document->text, document->name, false);
      document->analysed = true;
      document->told_too_large = false;
    } catch (const std::bad_alloc&) {
      document->analysis = Analysis();
      LogMessage(kError, "nibl-lsp: out of memory to assemble " + document->name);
    }
  }
  publishing_ = &document->uri;
  try {
    Publish(*document);
  } catch (...) {
    publishing_ = nullptr;
    throw;
  }
  publishing_ = nullptr;
}

// The diagnostics are the one message that grows with the document and
// is sent at every change: they are written out as text, not built as a
// tree of a node for each number.
void Server::Publish(const Document& document) {
  std::string out =
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":)";
  AppendJsonString(&out, document.uri);
  out += R"(,"version":)";
  out += std::to_string(document.version);
  out += R"(,"diagnostics":)";
  out += DiagnosticsText(document);
  out += "}}";
  send_(out);
}

std::string Server::TooLargeText(const Document& document) const {
  return document.name + " is " + SizeText(document.text.size()) + " long, past the " +
         SizeText(max_analysed_) + " that nibl-lsp assembles as you type: run nibl on it.";
}

std::string Server::DiagnosticsText(const Document& document) {
  std::string out = "[";
  const Analysis& a = document.analysis;
  if (!document.analysed) {
    // Said where the user looks, on line 1, as long as it holds.
    if (document.text.size() > max_analysed_) {
      Finding f;
      f.severity = Finding::kWarning;
      f.name = "document-too-large";
      f.message = TooLargeText(document);
      PositionCursor cursor = CursorOf(document);
      AppendFinding(&out, document, cursor, cursor, f);
    }
    return out + "]";
  }
  PositionCursor cursor(a.text, document.index, encoding_);
  // Related places go back and forth: a cursor of their own keeps the
  // others in the order of the text.
  PositionCursor related(a.text, document.index, encoding_);
  for (const Finding& f : Findings(a)) {
    if (out.size() > 1) out += ',';
    AppendFinding(&out, document, cursor, related, f);
  }
  return out + "]";
}

void Server::AppendFinding(std::string* out, const Document& document,
                           PositionCursor& cursor, PositionCursor& related,
                           const Finding& f) const {
  *out += R"({"range":)";
  AppendRange(out, cursor, f.span);
  *out += R"(,"severity":)";
  AppendNumber(out, f.severity);
  if (f.unnecessary) *out += R"(,"tags":[1])";
  *out += R"(,"code":)";
  AppendJsonString(out, f.name);
  if (!reference_url_.empty()) {
    *out += R"(,"codeDescription":{"href":)";
    AppendJsonString(out, reference_url_ + "#" + f.name);
    *out += '}';
  }
  *out += R"(,"source":"nibl","message":)";
  if (f.explanation.empty()) {
    AppendJsonString(out, f.message);
  } else {
    AppendJsonString(out, f.message + "\n" + f.explanation);
  }
  if (related_information_ && !f.related.empty()) {
    std::string uri;
    AppendJsonString(&uri, document.uri);
    *out += R"(,"relatedInformation":[)";
    for (size_t i = 0; i < f.related.size(); ++i) {
      if (i > 0) *out += ',';
      *out += R"({"location":{"uri":)" + uri + R"(,"range":)";
      AppendRange(out, related, f.related[i].span);
      *out += R"(},"message":)";
      AppendJsonString(out, f.related[i].message);
      *out += '}';
    }
    *out += ']';
  }
  *out += '}';
}

// Positions.

Document& Server::DocumentOf(const Json& params) {
  // Refuses a uri that is not open, so the handlers below need no test for one. The reference
  // leads into documents_ and is good for the request at hand.
  const Json& item = Member(params, "textDocument", "params");
  std::string uri = StringMember(item, "uri", "params.textDocument");
  auto it = documents_.find(uri);
  if (it == documents_.end()) Invalid(uri + " is not an open document");
  return it->second;
}

// A request is answered on the latest text: changes still waiting for
// their analysis get it now, and their diagnostics go out before the
// answer.
const Analysis& Server::AnalysisOf(Document& document) {
  if (document.pending) Analyse(&document);
  if (!document.analysed) {
    throw RpcError{kRequestFailed,
                   document.name + " is " + SizeText(document.text.size()) +
                       " long, past the " + SizeText(max_analysed_) +
                       " that nibl-lsp assembles as you type."};
  }
  return document.analysis;
}

// For a request about one place: a position that has no offset is an error here, where SpanOf
// takes the end of the text in its stead.
uint32_t Server::OffsetOf(const Document& document, const Json& position) {
  Position p{UintMember(position, "line", "position"),
             UintMember(position, "character", "position")};
  uint32_t offset = 0;
  if (!document.index.ToOffset(document.text, p, encoding_, &offset)) {
    Invalid("line " + std::to_string(p.line) + " is past the document's " +
            std::to_string(document.index.line_count()) + " lines (counted from 0)");
  }
  return offset;
}

Span Server::SpanOf(const Document& document, const Json& range) {
  // A range past the end is taken up to the end.
  auto at = [&](const char* key) {
    const Json& position = Member(range, key, "range");
    Position p{UintMember(position, "line", key), UintMember(position, "character", key)};
    // Counts on ToOffset to leave `offset` alone when it fails, which is why its result is not
    // looked at and the end of the text is set beforehand.
    uint32_t offset = static_cast<uint32_t>(document.text.size());
    document.index.ToOffset(document.text, p, encoding_, &offset);
    return offset;
  };
  uint32_t begin = at("start"), end = at("end");
  if (end < begin) std::swap(begin, end);
  return {begin, end};
}

// For a single span. A loop over many should make one cursor and use the form below, as this one
// starts a new cursor at each call.
Json Server::RangeJson(const Document& document, Span span) const {
  PositionCursor cursor = CursorOf(document);
  return RangeJson(cursor, span);
}

// Many spans in the order of the text, as lists of uses are, cost their
// lines once through one cursor: a million uses on one long line would
// otherwise each count that line from its start.
Json Server::RangeJson(PositionCursor& cursor, Span span) const {
  Position start = cursor.At(span.begin, true);
  Position end = cursor.At(span.end);
  return {{"start", {{"line", start.line}, {"character", start.character}}},
          {"end", {{"line", end.line}, {"character", end.character}}}};
}

void Server::AppendRange(std::string* out, PositionCursor& cursor, Span span) const {
  Position start = cursor.At(span.begin, true);
  Position end = cursor.At(span.end);
  *out += R"({"start":{"line":)";
  AppendNumber(out, start.line);
  *out += R"(,"character":)";
  AppendNumber(out, start.character);
  *out += R"(},"end":{"line":)";
  AppendNumber(out, end.line);
  *out += R"(,"character":)";
  AppendNumber(out, end.character);
  *out += "}}";
}

PositionCursor Server::CursorOf(const Document& document) const {
  return PositionCursor(document.text, document.index, encoding_);
}

Json Server::LocationJson(const Document& document, PositionCursor& cursor, Span span) const {
  return {{"uri", document.uri}, {"range", RangeJson(cursor, span)}};
}

Json Server::LocationJson(const Document& document, Span span) const {
  PositionCursor cursor = CursorOf(document);
  return LocationJson(document, cursor, span);
}

Json Server::Markup(const std::string& text, bool markdown) const {
  if (markdown) return {{"kind", "markdown"}, {"value", ToMarkdown(text)}};
  return {{"kind", "plaintext"}, {"value", text}};
}

// Features.

Json Server::Hover(const Json& params) {
  Document& document = DocumentOf(params);
  // The position is checked before the analysis is asked for, so a bad position is told as invalid
  // params even for a document that was not analysed.
  uint32_t offset = OffsetOf(document, Member(params, "position", "params"));
  const Analysis& a = AnalysisOf(document);
  // The nibl:: is needed: inside the class, Hover alone would name this method.
  std::optional<HoverText> hover = nibl::Hover(a, offset);
  // A null result is the protocol's way to say that there is nothing at this place; it is not an
  // error.
  if (!hover) return nullptr;
  return {{"contents", Markup(hover->text, hover_markdown_)},
          {"range", RangeJson(document, hover->span)}};
}

Json Server::Definition(const Json& params) {
  Document& document = DocumentOf(params);
  uint32_t offset = OffsetOf(document, Member(params, "position", "params"));
  std::optional<Span> span = nibl::Definition(AnalysisOf(document), offset);
  if (!span) return nullptr;
  return LocationJson(document, *span);
}

// Lists of uses, like the diagnostics, grow with the document: they are
// written out as text.
std::string Server::References(const Json& params) {
  Document& document = DocumentOf(params);
  uint32_t offset = OffsetOf(document, Member(params, "position", "params"));
  // A request without a context, or without this member in it, gets the uses alone.
  bool with_definition = IsTrue(Path(params, {"context", "includeDeclaration"}));
  std::string uri;
  // Escaped once, as each entry of the list repeats the same uri.
  AppendJsonString(&uri, document.uri);
  std::string out = "[";
  PositionCursor cursor = CursorOf(document);
  for (Span span : nibl::References(AnalysisOf(document), offset, with_definition)) {
    // Longer than the opening bracket means that an entry has been written, so a comma is due.
    // With no uses the answer is [].
    if (out.size() > 1) out += ',';
    out += R"({"uri":)" + uri + R"(,"range":)";
    AppendRange(&out, cursor, span);
    out += '}';
  }
  out += ']';
  return out;
}

std::string Server::Highlights(const Json& params) {
  Document& document = DocumentOf(params);
  uint32_t offset = OffsetOf(document, Member(params, "position", "params"));
  const Analysis& a = AnalysisOf(document);
  // A label's uses are read or written; the uses of a word are text.
  const Token* token = a.TokenAt(offset);
  bool label = token != nullptr && a.LabelOf(*token) != nullptr;
  std::string out = "[";
  PositionCursor cursor = CursorOf(document);
  for (const Highlight& h : nibl::Highlights(a, offset)) {
    if (out.size() > 1) out += ',';
    out += R"({"range":)";
    AppendRange(&out, cursor, h.span);
    out += R"(,"kind":)";
    // The protocol's kinds: 1 is text, 2 a read and 3 a write. `write` is looked at for labels
    // alone.
    out += !label ? '1' : h.write ? '3' : '2';
    out += '}';
  }
  out += ']';
  return out;
}

Json Server::PrepareRename(const Json& params) {
  Document& document = DocumentOf(params);
  uint32_t offset = OffsetOf(document, Member(params, "position", "params"));
  const Analysis& a = AnalysisOf(document);
  RenameCheck check = nibl::PrepareRename(a, offset);
  // An error and not a null result, as the error can carry the reason to the user.
  if (!check.ok) throw RpcError{kRequestFailed, check.reason};
  return {{"range", RangeJson(document, check.span)},
          {"placeholder", std::string(a.TextOf(check.span))}};
}

std::string Server::Rename(const Json& params) {
  Document& document = DocumentOf(params);
  uint32_t offset = OffsetOf(document, Member(params, "position", "params"));
  std::string new_name = StringMember(params, "newName", "params");
  RenameResult result = nibl::Rename(AnalysisOf(document), offset, new_name);
  if (!result.ok) throw RpcError{kRequestFailed, result.reason, show_refusals_};
  return WorkspaceEditText(document, result.edits);
}

// Edits of one document, in the order of the text, as the client said it
// takes them: with the document's version, or as a map of changes.
std::string Server::WorkspaceEditText(const Document& document,
                                      const std::vector<Edit>& edits) const {
  std::string list = "[";
  PositionCursor cursor = CursorOf(document);
  for (const Edit& edit : edits) {
    if (list.size() > 1) list += ',';
    list += R"({"range":)";
    AppendRange(&list, cursor, edit.span);
    list += R"(,"newText":)";
    AppendJsonString(&list, edit.text);
    list += '}';
  }
  list += ']';
  std::string uri;
  AppendJsonString(&uri, document.uri);
  if (document_changes_) {
    return R"({"documentChanges":[{"textDocument":{"uri":)" + uri + R"(,"version":)" +
           std::to_string(document.version) + R"(},"edits":)" + list + "}]}";
  }
  return R"({"changes":{)" + uri + ":" + list + "}}";
}

std::string Server::PullDiagnostics(const Json& params) {
  Document& document = DocumentOf(params);
  // Past the bound there is no analysis, only what says so.
  if (document.pending) Analyse(&document);
  return R"({"kind":"full","items":)" + DiagnosticsText(document) + "}";
}

// The fixes of the diagnostics in the range, each a quick fix tied to its
// diagnostic: those whose mark the range touches, and those the client
// names in the request's context.
std::string Server::CodeActions(const Json& params) {
  Document& document = DocumentOf(params);
  const Json* only = Path(params, {"context", "only"});
  if (only != nullptr && only->is_array() && !Contains(only, "quickfix") &&
      !Contains(only, "")) {
    return "[]";
  }
  const Analysis& a = AnalysisOf(document);
  Span range = SpanOf(document, Member(params, "range", "params"));
  // The client's diagnostics, by their code and place.
  std::vector<std::pair<std::string, Span>> named;
  const Json* given = Path(params, {"context", "diagnostics"});
  if (given != nullptr && given->is_array()) {
    for (const Json& d : *given) {
      const Json* code = Path(d, {"code"});
      const Json* at = Path(d, {"range"});
      if (code == nullptr || !code->is_string() || at == nullptr) continue;
      try {
        named.emplace_back(code->get<std::string>(), SpanOf(document, *at));
      } catch (const RpcError&) {
        // A diagnostic the client made up is no reason to refuse the rest.
      }
    }
  }
  std::string out = "[";
  for (const Finding& f : Findings(a)) {
    if (f.fixes.empty()) continue;
    bool wanted = f.span.begin <= range.end && range.begin <= f.span.end;
    for (const auto& [code, span] : named) {
      if (code == f.name && span == f.span) wanted = true;
    }
    if (!wanted) continue;
    std::string diagnostic;
    PositionCursor own = CursorOf(document);
    AppendFinding(&diagnostic, document, own, own, f);
    for (const Fix& fix : f.fixes) {
      if (out.size() > 1) out += ',';
      out += R"({"title":)";
      AppendJsonString(&out, fix.title);
      out += R"(,"kind":"quickfix","diagnostics":[)" + diagnostic + "]";
      if (f.fixes.size() == 1) out += R"(,"isPreferred":true)";
      out += R"(,"edit":)" + WorkspaceEditText(document, fix.edits) + "}";
    }
  }
  return out + "]";
}

Json Server::Symbols(const Json& params) {
  Document& document = DocumentOf(params);
  Json out = Json::array();
  PositionCursor cursor = CursorOf(document);
  for (const Symbol& symbol : nibl::Symbols(AnalysisOf(document))) {
    int kind = symbol.by_equ ? 14 : 13;  // Constant, Variable
    // The protocol wants selectionRange to lie inside range, so a symbol's `selection` has to be
    // within its `span`.
    if (hierarchical_symbols_) {
      out.push_back({{"name", symbol.name},
                     {"detail", symbol.detail},
                     {"kind", kind},
                     {"range", RangeJson(cursor, symbol.span)},
                     {"selectionRange", RangeJson(cursor, symbol.selection)}});
    } else {
      // No detail in the flat form: the value goes where clients show a
      // symbol's container, beside its name.
      out.push_back({{"name", symbol.name},
                     {"kind", kind},
                     {"containerName", symbol.detail},
                     {"location", LocationJson(document, cursor, symbol.selection)}});
    }
  }
  return out;
}

// Written out as text: a list of labels, each with its words, is the
// largest answer to a keystroke.
std::string Server::Completion(const Json& params) {
  Document& document = DocumentOf(params);
  uint32_t offset = OffsetOf(document, Member(params, "position", "params"));
  Completions completions = nibl::Complete(AnalysisOf(document), offset);
  std::string range = Dump(RangeJson(document, completions.replace));
  std::string out = completions.incomplete ? R"({"isIncomplete":true,"items":[)"
                                           : R"({"isIncomplete":false,"items":[)";
  size_t size = out.size() + 2;
  for (const CompletionItem& item : completions.items) {
    size += item.label.size() * 2 + item.detail.size() + item.documentation.size() +
            range.size() + 160;
  }
  out.reserve(size);
  char sort[24];
  for (size_t i = 0; i < completions.items.size(); ++i) {
    const CompletionItem& item = completions.items[i];
    if (i > 0) out += ',';
    out += R"({"label":)";
    AppendJsonString(&out, item.label);
    out += R"(,"kind":)" + std::to_string(CompletionKind(item.kind)) + R"(,"detail":)";
    AppendJsonString(&out, item.detail);
    std::snprintf(sort, sizeof sort, "%06zu", i);
    out += R"(,"sortText":")";
    out += sort;
    out += R"(","textEdit":{"range":)" + range + R"(,"newText":)";
    AppendJsonString(&out, item.label);
    out += '}';
    if (!item.documentation.empty()) {
      out += completion_markdown_ ? R"(,"documentation":{"kind":"markdown","value":)"
                                  : R"(,"documentation":{"kind":"plaintext","value":)";
      AppendJsonString(&out, completion_markdown_ ? ToMarkdown(item.documentation)
                                                  : item.documentation);
      out += '}';
    }
    out += '}';
  }
  out += "]}";
  return out;
}

Json Server::SignatureHelp(const Json& params) {
  Document& document = DocumentOf(params);
  uint32_t offset = OffsetOf(document, Member(params, "position", "params"));
  std::optional<Signature> signature = nibl::SignatureAt(AnalysisOf(document), offset);
  if (!signature) return nullptr;
  Json information = {{"label", signature->label},
                      {"documentation", Markup(signature->documentation, signature_markdown_)},
                      {"parameters", Json::array()}};
  // The label is ASCII: its bytes are its UTF-16 code units.
  information["parameters"].push_back(
      {{"label", {signature->parameter_begin, signature->parameter_end}}});
  return {{"signatures", {information}}, {"activeSignature", 0}, {"activeParameter", 0}};
}

std::string Server::SemanticTokens(const Json& params, bool ranged) {
  Document& document = DocumentOf(params);
  const Analysis& a = AnalysisOf(document);
  Span range{0, static_cast<uint32_t>(a.text.size())};
  if (ranged) range = SpanOf(document, Member(params, "range", "params"));
  auto first = std::lower_bound(
      a.tokens.begin(), a.tokens.end(), range.begin,
      [](const Token& token, uint32_t at) { return token.span.end <= at; });
  std::vector<uint32_t> data;
  PositionCursor cursor(a.text, document.index, encoding_);
  uint32_t last_line = 0, last_start = 0;
  auto emit = [&](Position start, uint32_t length, uint32_t type, uint32_t modifiers) {
    if (length == 0) return;
    uint32_t delta_line = start.line - last_line;
    uint32_t delta_start = delta_line == 0 ? start.character - last_start : start.character;
    data.insert(data.end(), {delta_line, delta_start, length, type, modifiers});
    last_line = start.line;
    last_start = start.character;
  };
  for (auto it = first; it != a.tokens.end() && it->span.begin < range.end; ++it) {
    uint32_t type, modifiers;
    if (it->span.size() == 0 || !Classify(it->kind, &type, &modifiers)) continue;
    Position start = cursor.At(it->span.begin, true);
    Position end = cursor.At(it->span.end);
    if (end.line == start.line) {
      emit(start, end.character - start.character, type, modifiers);
      continue;
    }
    // A lone CR inside a comment ends a protocol line: one token a line.
    for (uint32_t line = start.line; line <= end.line; ++line) {
      uint32_t from = line == start.line ? it->span.begin : document.index.LineStart(line);
      uint32_t to = line == end.line ? it->span.end : document.index.LineEnd(a.text, line);
      Position p = document.index.ToPosition(a.text, from, encoding_, true);
      Position q = document.index.ToPosition(a.text, to, encoding_);
      emit(p, q.character - p.character, type, modifiers);
    }
  }
  std::string out = R"({"data":[)";
  out.reserve(out.size() + data.size() * 4);
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out += ',';
    AppendNumber(&out, data[i]);
  }
  out += "]}";
  return out;
}

std::string Server::SemanticTokensFull(const Json& params) { return SemanticTokens(params, false); }

std::string Server::SemanticTokensRange(const Json& params) { return SemanticTokens(params, true); }

Json Server::InlayHints(const Json& params) {
  Document& document = DocumentOf(params);
  const Analysis& a = AnalysisOf(document);
  Span range = SpanOf(document, Member(params, "range", "params"));
  PositionCursor cursor(a.text, document.index, encoding_);
  Json out = Json::array();
  for (const LineHintAt& hint : LineHints(a, range)) {
    Position p = cursor.At(hint.offset);
    // The hint is shown at its offset without being part of the text, and paddingLeft sets it off
    // from what stands before it.
    out.push_back({{"position", {{"line", p.line}, {"character", p.character}}},
                   {"label", hint.text},
                   {"paddingLeft", true}});
  }
  return out;
}

Json Server::CodeLenses(const Json& params) {
  Document& document = DocumentOf(params);
  const Analysis& a = AnalysisOf(document);
  Json out = Json::array();
  PositionCursor cursor = CursorOf(document);
  // The same hints as InlayHints gives, but over the whole text, because a code lens request
  // brings no range.
  for (const LineHintAt& hint :
       LineHints(a, {0, static_cast<uint32_t>(a.text.size())})) {
    // The lens takes the whole line as its range, not the hint's offset. Hints number lines from
    // 1, and `lines` starts at 0.
    Span line = a.lines[static_cast<size_t>(hint.line) - 1].text;
    out.push_back({{"range", RangeJson(cursor, line)},
                   {"command", {{"title", hint.text}, {"command", ""}}}});
  }
  return out;
}

// Gives the edits that would format the text and leaves the document as it is; they come back as
// changes once the client has made them. It works from the analysis, so a document that was not
// analysed cannot be formatted.
Json Server::Format(const Json& params, bool ranged) {
  Document& document = DocumentOf(params);
  const Analysis& a = AnalysisOf(document);
  const Json& options = Member(params, "options", "params");
  FormatOptions format;
  // Both options are required by the protocol, so a request that lacks one is refused and not
  // formatted with a guessed width.
  format.tab_size = UintMember(options, "tabSize", "params.options");
  const Json& spaces = Member(options, "insertSpaces", "params.options");
  if (!spaces.is_boolean()) Invalid("params.options.insertSpaces is not true or false");
  format.insert_spaces = spaces.get<bool>();
  Span range{0, static_cast<uint32_t>(a.text.size())};
  // A range that reaches past the last line is cut at the end of the text, as SpanOf does for the
  // other range requests.
  if (ranged) range = SpanOf(document, Member(params, "range", "params"));
  Json out = Json::array();
  PositionCursor cursor = CursorOf(document);
  for (const Edit& edit : nibl::Format(a, format, range)) {
    out.push_back({{"range", RangeJson(cursor, edit.span)}, {"newText", edit.text}});
  }
  return out;
}

Json Server::Formatting(const Json& params) { return Format(params, false); }

Json Server::RangeFormatting(const Json& params) { return Format(params, true); }

}  // namespace nibl::lsp
