#include "web/service_json.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "service/format.h"
#include "service/queries.h"

namespace nibl {
namespace {

// A small writer: values are appended in order, and each container puts
// its own commas.
class Json {
 public:
  std::string& text() { return out_; }

  Json& Begin(char bracket) {
    Comma();
    out_ += bracket;
    first_ = true;
    return *this;
  }
  Json& End(char bracket) {
    out_ += bracket;
    first_ = false;
    return *this;
  }
  Json& Key(std::string_view key) {
    Comma();
    String(key);
    out_ += ':';
    first_ = true;
    return *this;
  }
  Json& Value(std::string_view text) {
    Comma();
    String(text);
    return *this;
  }
  Json& Value(const char* text) { return Value(std::string_view(text)); }
  Json& Value(int64_t number) {
    Comma();
    out_ += std::to_string(number);
    return *this;
  }
  Json& Value(bool flag) {
    Comma();
    out_ += flag ? "true" : "false";
    return *this;
  }
  Json& Null() {
    Comma();
    out_ += "null";
    return *this;
  }
  Json& Span(nibl::Span span) {
    Begin('[').Value(int64_t{span.begin}).Value(int64_t{span.end});
    return End(']');
  }

 private:
  void Comma() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  // Bytes as they are, but for what JSON must escape; a byte that is no
  // part of UTF-8 reaches the page as the decoder's replacement.
  void String(std::string_view text) {
    out_ += '"';
    for (char c : text) {
      auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (byte < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        out_ += escape;
      } else {
        out_ += c;
      }
    }
    out_ += '"';
  }

  std::string out_;
  bool first_ = true;
};

void Spans(Json& j, const std::vector<nibl::Span>& spans) {
  j.Begin('[');
  for (nibl::Span span : spans) j.Span(span);
  j.End(']');
}

void Edits(Json& j, const std::vector<Edit>& edits) {
  j.Begin('[');
  for (const Edit& edit : edits) {
    j.Begin('{').Key("span").Span(edit.span).Key("text").Value(edit.text).End('}');
  }
  j.End(']');
}

const char* KindName(CompletionItem::Kind kind) {
  switch (kind) {
    case CompletionItem::kMnemonic:
      return "mnemonic";
    case CompletionItem::kDirective:
      return "directive";
    case CompletionItem::kSubroutine:
      return "subroutine";
    case CompletionItem::kLabel:
      return "label";
    case CompletionItem::kFunction:
      return "function";
  }
  return "";
}

void Diagnostics(Json& j, const Analysis& a) {
  j.Begin('[');
  for (const Diagnostic& d : a.diagnostics) {
    j.Begin('{');
    j.Key("line").Value(int64_t{d.line}).Key("pass").Value(int64_t{d.pass});
    j.Key("code").Value(int64_t{d.code}).Key("span").Span(d.span);
    j.Key("message").Value(d.message).Key("explanation").Value(d.explanation);
    j.End('}');
  }
  j.End(']');
}

}  // namespace

std::string AnalysisJson(const Analysis& a) {
  Json j;
  j.Begin('{');
  j.Key("status").Value(int64_t{a.assembly.status});
  j.Key("diagnostics");
  Diagnostics(j, a);
  j.Key("lines").Begin('[');
  for (const Line& line : a.lines) {
    j.Begin('{');
    j.Key("line").Value(int64_t{line.number}).Key("span").Span(line.text);
    j.Key("address").Value(int64_t{line.address});
    j.Key("count").Value(int64_t{line.count}).Key("listed").Value(line.listed);
    j.Key("hint").Value(LineHint(a, line));
    j.Key("diagnostic").Value(int64_t{line.diagnostic});
    j.End('}');
  }
  j.End(']');
  j.Key("labels").Begin('[');
  for (const LabelInfo& label : a.labels) {
    j.Begin('{');
    j.Key("name").Value(a.NameOf(label)).Key("line").Value(int64_t{label.line});
    j.Key("span").Span(label.definition).Key("value").Value(int64_t{label.value});
    j.Key("byEqu").Value(label.by_equ);
    j.Key("references").Begin('[');
    for (uint32_t i = 0; i < label.reference_count; ++i) {
      j.Span(a.tokens[a.ReferencesOf(label)[i]].span);
    }
    j.End(']');
    j.End('}');
  }
  j.End(']');
  j.Key("tokens").Begin('[');
  for (const Token& token : a.tokens) {
    j.Value(int64_t{token.span.begin}).Value(int64_t{token.span.end});
    j.Value(int64_t{static_cast<int>(token.kind)});
  }
  j.End(']');
  j.End('}');
  return std::move(j.text());
}

std::string QueryJson(const Analysis& a, std::string_view query,
                      uint32_t offset, std::string_view argument) {
  Json j;
  if (query == "hover") {
    std::optional<HoverText> hover = Hover(a, offset);
    if (!hover) return "null";
    j.Begin('{').Key("span").Span(hover->span).Key("text").Value(hover->text).End('}');
  } else if (query == "definition") {
    std::optional<nibl::Span> span = Definition(a, offset);
    if (!span) return "null";
    j.Span(*span);
  } else if (query == "references") {
    Spans(j, References(a, offset, true));
  } else if (query == "highlights") {
    j.Begin('[');
    for (const Highlight& h : Highlights(a, offset)) {
      j.Begin('{').Key("span").Span(h.span).Key("write").Value(h.write).End('}');
    }
    j.End(']');
  } else if (query == "prepareRename") {
    RenameCheck check = PrepareRename(a, offset);
    j.Begin('{').Key("ok").Value(check.ok);
    if (check.ok) {
      j.Key("span").Span(check.span);
    } else {
      j.Key("reason").Value(check.reason);
    }
    j.End('}');
  } else if (query == "rename") {
    RenameResult result = Rename(a, offset, argument);
    j.Begin('{').Key("ok").Value(result.ok);
    if (result.ok) {
      j.Key("edits");
      Edits(j, result.edits);
    } else {
      j.Key("reason").Value(result.reason);
    }
    j.End('}');
  } else if (query == "complete") {
    Completions completions = Complete(a, offset);
    j.Begin('{').Key("replace").Span(completions.replace).Key("items").Begin('[');
    for (const CompletionItem& item : completions.items) {
      j.Begin('{').Key("label").Value(item.label).Key("kind").Value(KindName(item.kind));
      j.Key("detail").Value(item.detail).Key("documentation").Value(item.documentation);
      j.End('}');
    }
    j.End(']').Key("incomplete").Value(completions.incomplete).End('}');
  } else if (query == "signature") {
    std::optional<Signature> signature = SignatureAt(a, offset);
    if (!signature) return "null";
    j.Begin('{').Key("label").Value(signature->label);
    j.Key("documentation").Value(signature->documentation);
    j.Key("parameter").Begin('[').Value(int64_t{signature->parameter_begin});
    j.Value(int64_t{signature->parameter_end}).End(']');
    j.End('}');
  } else if (query == "diagnostics") {
    // The analysis's diagnostics alone: what the page needs after every
    // run, without the tokens and lines of a large document.
    Diagnostics(j, a);
  } else if (query == "symbols") {
    j.Begin('[');
    for (const Symbol& symbol : Symbols(a)) {
      j.Begin('{').Key("name").Value(symbol.name).Key("detail").Value(symbol.detail);
      j.Key("span").Span(symbol.span).Key("selection").Span(symbol.selection);
      j.Key("byEqu").Value(symbol.by_equ).End('}');
    }
    j.End(']');
  } else if (query == "format") {
    // "TAB_SIZE spaces|tabs BEGIN END"
    std::string words(argument);
    char kind[8] = {};
    unsigned tab_size = 8, begin = 0, end = 0;
    if (std::sscanf(words.c_str(), "%u %7s %u %u", &tab_size, kind, &begin, &end) != 4 ||
        tab_size == 0 || tab_size > 64) {
      return "{\"error\":\"format takes TAB_SIZE spaces|tabs BEGIN END\"}";
    }
    FormatOptions options;
    options.tab_size = tab_size;
    options.insert_spaces = std::string_view(kind) != "tabs";
    Edits(j, Format(a, options, {begin, end}));
  } else {
    j.Begin('{').Key("error").Value("unknown question").End('}');
  }
  return std::move(j.text());
}

}  // namespace nibl
