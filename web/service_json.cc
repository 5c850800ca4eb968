/*
 * Writes an analysis, and the answers to questions about it, as JSON text. AnalysisJson covers the
 * analysis as a whole; QueryJson chooses by the question's name, calls the matching service
 * function and writes its result. Both use the Json writer, which appends to one string and tracks
 * only whether a comma is due, so callers must pair brackets and keys themselves. The analysis is
 * read and never changed; the reference text is the one thing kept between calls.
 */
#include "web/service_json.h"

#include <charconv>
#include <vector>

#include "assembler/instructions.h"
#include "service/explain.h"
#include "service/findings.h"
#include "service/format.h"
#include "service/queries.h"

namespace nibl {
namespace {

// A small writer: values are appended in order, and each container puts
// its own commas.
class Json {
 public:
  // A reference, so that a finished caller can move the string out; the writer is done with after
  // that.
  std::string& text() { return out_; }

  // A container is itself an item of its parent, so the comma comes before the bracket; the first
  // item inside then needs none.
  Json& Begin(char bracket) {
    Comma();
    out_ += bracket;
    first_ = true;
    return *this;
  }
  Json& End(char bracket) {
    out_ += bracket;
    // No stack of open containers is needed: the one just closed was an item of its parent, so
    // whatever follows there takes a comma. In [[1],2] the comma before 2 comes from this line.
    first_ = false;
    return *this;
  }
  Json& Key(std::string_view key) {
    Comma();
    String(key);
    out_ += ':';
    // The value after the colon must not get a comma. Writing that value clears the flag, so the
    // next key gets one: {"a":1,"b":2}.
    first_ = true;
    return *this;
  }
  Json& Value(std::string_view text) {
    Comma();
    String(text);
    return *this;
  }
  // Without this overload a string literal would convert to bool ahead of string_view and be
  // written as true.
  Json& Value(const char* text) { return Value(std::string_view(text)); }
  // Callers spell out int64_t{...} because a plain int converts equally well to int64_t and to
  // bool, which makes the call ambiguous. The braces also refuse a narrowing conversion.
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
  // Written as the pair [begin,end]. The type is qualified because inside this class Span names
  // the method.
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
      // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x20,
      // so UTF-8 text would be escaped as control characters.
      auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (byte < 0x20) {
        out_ += "\\u00";
        out_ += "0123456789abcdef"[byte >> 4];
        out_ += "0123456789abcdef"[byte & 15];
      } else {
        out_ += c;
      }
    }
    out_ += '"';
  }

  std::string out_;
  // True when the next item takes no comma: at the start, after an opening bracket and after a
  // key.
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

// The switch has no default, so a compiler can warn when a new kind is left out; the empty string
// covers a value outside the enumerators.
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

// A flat array with no inner brackets: two lines make six numbers, and the reader steps through
// them by three.
void Listed(Json& j, const std::vector<ListedLine>& listed) {
  j.Begin('[');
  for (const ListedLine& l : listed) {
    j.Value(int64_t{l.line}).Value(int64_t{l.address}).Value(int64_t{l.count});
  }
  j.End(']');
}

void Findings(Json& j, const Analysis& a) {
  j.Begin('[');
  // Ordinary lookup stops at this two-argument function; the service's function of the same name
  // is found through the namespace of its argument.
  for (const Finding& f : Findings(a)) {
    j.Begin('{').Key("severity").Value(int64_t{f.severity}).Key("name").Value(f.name);
    j.Key("span").Span(f.span).Key("message").Value(f.message);
    j.Key("explanation").Value(f.explanation).Key("related").Begin('[');
    for (const Related& r : f.related) {
      j.Begin('{').Key("span").Span(r.span).Key("message").Value(r.message).End('}');
    }
    j.End(']').Key("fixes").Begin('[');
    for (const Fix& fix : f.fixes) {
      // The chain breaks off after the key because Edits is a free function that writes the value
      // itself; nothing may be written between the two.
      j.Begin('{').Key("title").Value(fix.title).Key("edits");
      Edits(j, fix.edits);
      j.End('}');
    }
    j.End(']').Key("unnecessary").Value(f.unnecessary);
    j.Key("provisional").Value(f.provisional).End('}');
  }
  j.End(']');
}

// What the page shows while pass 1 fails: the provisional run's listing,
// its listed lines as [line, address, count] triples, its messages and
// its image, with the lines it waits for.
void Provisional(Json& j, const Analysis& a) {
  // Requires a provisional run to be present; QueryJson answers null before it gets here without
  // one.
  const Analysis& p = *a.provisional;
  j.Begin('{').Key("note").Value(ProvisionalNote(a)).Key("blocking").Begin('[');
  for (int32_t line : a.blocking_lines) j.Value(int64_t{line});
  j.End(']').Key("status").Value(int64_t{p.assembly.status});
  j.Key("listing").Value(p.assembly.listing).Key("listed");
  Listed(j, p.assembly.listed);
  j.Key("diagnostics");
  Diagnostics(j, p);
  std::string image;
  // One hex digit per nibble in address order, so the position in the string is the address. The
  // mask keeps the index inside the digit string.
  for (uint8_t nibble : p.image) image += "0123456789abcdef"[nibble & 15];
  j.Key("image").Value(image).End('}');
}

// The language's words from the assembler's own tables: each row with its
// code nibble, the nibbles it stores (found by assembling it once), its
// operand and the operand's range; each subroutine name with its number.
const std::string& Reference() {
  // Built on the first call and kept for the life of the module, as it depends on the tables alone
  // and not on any document.
  static const std::string reference = [] {
    std::string text;
    // Each row must add exactly one line to the text, since the second loop pairs row i with line
    // i of the sample.
    for (int i = 0; i < INSTRUCTION_COUNT; ++i) {
      const Instruction& row = InstructionTable[i];
      std::string operand;
      // The operand only has to suit the row: a subroutine's name where nibble 1 holds a
      // subroutine, otherwise 0 if the row parses an operand, and ",0" if it parses a second.
      if (RoleOfNibble(row, 1) == NibbleRole::kSubroutine) {
        operand = CalNames[0];
      } else if (row.parser1 != nullptr) {
        operand = "0";
      }
      if (row.parser2 != nullptr) operand += ",0";
      // The equ row alone is given a label, x.
      text += (std::string_view(row.name) == "equ" ? "x:\t" : "\t") +
              std::string(row.name) + (operand.empty() ? "" : " " + operand) + "\n";
    }
    Analysis sample = Analyze(text, "reference.asm", false);
    Json j;
    j.Begin('{').Key("instructions").Begin('[');
    for (int i = 0; i < INSTRUCTION_COUNT; ++i) {
      const Instruction& row = InstructionTable[i];
      const Line& line = sample.lines[static_cast<size_t>(i)];
      const char* range = OperandRange(row);
      std::string form = OperandForm(row);
      size_t space = form.find(' ');
      // A directive stores no code nibble of its own.
      bool directive = line.count <= 0 || RoleOfNibble(row, 0) != NibbleRole::kCode;
      j.Begin('{').Key("name").Value(row.name).Key("directive").Value(directive);
      if (!directive) {
        j.Key("code").Value(int64_t{row.code});
      } else {
        j.Key("code").Null();
      }
      // The count can be negative, which is shown as a length of 0.
      j.Key("length").Value(int64_t{line.count < 0 ? 0 : line.count});
      // dn stores one nibble for each of its items.
      j.Key("perItem").Value(RoleOfNibble(row, 0) == NibbleRole::kData);
      j.Key("form").Value(form);
      // The operand is what follows the first space of the form; a form without a space has none.
      j.Key("operand").Value(space == std::string::npos ? "" : form.substr(space + 1));
      if (range != nullptr) {
        j.Key("range").Value(range);
      } else {
        j.Key("range").Null();
      }
      j.Key("description").Value(DescribeInstruction(row)).End('}');
    }
    j.End(']').Key("subroutines").Begin('[');
    // The table ends with a null pointer, and a name's index in it is the subroutine's number.
    for (int32_t i = 0; CalNames[i] != nullptr; ++i) {
      j.Begin('{').Key("name").Value(CalNames[i]).Key("number").Value(int64_t{i});
      j.Key("refused").Value(i == CAL_REFUSED);
      j.Key("description").Value(DescribeSubroutine(i)).End('}');
    }
    j.End(']').End('}');
    // The move is needed because text() returns a reference, from which a plain return would copy.
    return std::move(j.text());
  }();
  return reference;
}

// The next word of `words`, up to a space, which it takes too.
std::string_view Word(std::string_view* words) {
  // With no space left the rest is the last word and the view ends up empty. "4 tabs" gives "4"
  // and leaves "tabs". Two spaces in a row give an empty word, which Number refuses.
  size_t space = words->find(' ');
  std::string_view word = words->substr(0, space);
  words->remove_prefix(space == std::string_view::npos ? words->size() : space + 1);
  return word;
}

// The digits must reach the end of the word: "12x" stops at the x and is refused, as are an empty
// word and one with a sign.
bool Number(std::string_view word, uint32_t* value) {
  const char* end = word.data() + word.size();
  return !word.empty() && std::from_chars(word.data(), end, *value).ptr == end;
}

// "TAB_SIZE spaces|tabs BEGIN END", as the page writes it: four words
// between single spaces, the numbers in decimal. Read by hand, as sscanf
// would bring all of formatted input into the module.
bool FormatArguments(std::string_view words, uint32_t* tab_size, std::string_view* kind,
                     uint32_t* begin, uint32_t* end) {
  // Each call to Word moves `words` on, so these statements must keep their order. For "4 spaces 0
  // 120" they take 4, spaces, 0 and 120 in turn.
  bool numbers = Number(Word(&words), tab_size);
  *kind = Word(&words);
  // The earlier result stands on the right so that this word is taken even when the first number
  // was bad.
  numbers = Number(Word(&words), begin) && numbers;
  // Text left after the fourth word makes the whole argument invalid.
  return Number(Word(&words), end) && numbers && words.empty();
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
    // Written as it stands in the analysis, with no lookup here.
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
    // References are stored as indexes into the token array, so each goes through its token to
    // reach a span.
    for (uint32_t i = 0; i < label.reference_count; ++i) {
      j.Span(a.tokens[a.ReferencesOf(label)[i]].span);
    }
    j.End(']');
    j.End('}');
  }
  j.End(']');
  j.Key("tokens").Begin('[');
  // Flat again, three numbers a token: begin, end and kind. The kind goes out as its enumerator's
  // number, so reordering that enum changes what the reader gets.
  for (const Token& token : a.tokens) {
    j.Value(int64_t{token.span.begin}).Value(int64_t{token.span.end});
    j.Value(int64_t{static_cast<int>(token.kind)});
  }
  j.End(']');
  j.End('}');
  return std::move(j.text());
}

// Returns one complete JSON value whatever the question: null where there is nothing to tell, an
// object with an error for a name it does not know. Only rename and format read `argument`, and
// the questions about a place in the text read `offset`. The early returns come before anything is
// written, so no half-built text gets out.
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
    // The reader must look at ok first, as only one of span and reason is present; rename answers
    // in the same way with edits or reason.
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
    // The parameter's begin and end are written as a pair, in the same shape as a span.
    j.Key("parameter").Begin('[').Value(int64_t{signature->parameter_begin});
    j.Value(int64_t{signature->parameter_end}).End(']');
    j.End('}');
  } else if (query == "diagnostics") {
    // The analysis's diagnostics alone: what the page needs after every
    // run, without the tokens and lines of a large document.
    Diagnostics(j, a);
  } else if (query == "findings") {
    Findings(j, a);
  } else if (query == "provisional") {
    // This test must come first, because Provisional dereferences the pointer without checking it.
    if (!a.provisional) return "null";
    Provisional(j, a);
  } else if (query == "reference") {
    // Hands back a copy of the stored text; the writer stays unused.
    return Reference();
  } else if (query == "symbols") {
    j.Begin('[');
    for (const Symbol& symbol : Symbols(a)) {
      j.Begin('{').Key("name").Value(symbol.name).Key("detail").Value(symbol.detail);
      j.Key("span").Span(symbol.span).Key("selection").Span(symbol.selection);
      j.Key("byEqu").Value(symbol.by_equ).End('}');
    }
    j.End(']');
  } else if (query == "format") {
    uint32_t tab_size = 0, begin = 0, end = 0;
    std::string_view kind;
    // The parse comes first, so the limits are applied only to values that were read. Tab sizes
    // from 1 to 64 pass, as do just the two spellings of the kind.
    if (!FormatArguments(argument, &tab_size, &kind, &begin, &end) || tab_size == 0 ||
        tab_size > 64 || (kind != "spaces" && kind != "tabs")) {
      return "{\"error\":\"format takes TAB_SIZE spaces|tabs BEGIN END\"}";
    }
    FormatOptions options;
    options.tab_size = tab_size;
    options.insert_spaces = kind == "spaces";
    // Begin and end go to Format as the caller gave them; they are not compared with the
    // document's length here.
    Edits(j, Format(a, options, {begin, end}));
  } else {
    j.Begin('{').Key("error").Value("unknown question").End('}');
  }
  return std::move(j.text());
}

}  // namespace nibl
