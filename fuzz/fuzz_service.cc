// Takes any bytes as a document and asks the language service everything
// an editor would: its analysis must say exactly what the program prints,
// every span must lie inside the text, no question may crash, the
// provisional run must be the program's run of the reduced text, every fix
// must mend what it fixes, and the formatted document must assemble as
// the document does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "service/analysis.h"
#include "service/findings.h"
#include "service/format.h"
#include "service/queries.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckSpan(const nibl::Analysis& a, nibl::Span span) {
  Check(span.begin <= span.end && span.end <= a.text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  nibl::Assembly plain = nibl::AssembleInMemory(text, "fuzz.asm");
  nibl::Analysis a = nibl::Analyze(text, "fuzz.asm", true);
  Check(a.assembly.status == plain.status);
  Check(a.assembly.listing == plain.listing);
  Check(a.assembly.messages == plain.messages);
  std::string messages;
  for (const nibl::Diagnostic& d : a.diagnostics) {
    CheckSpan(a, d.span);
    messages += d.message + "\n";
  }
  Check(messages == plain.messages);
  uint32_t end = 0;
  for (const nibl::Token& token : a.tokens) {
    CheckSpan(a, token.span);
    Check(end <= token.span.begin);
    end = token.span.end;
  }
  // Questions at offsets taken from the bytes themselves, and at the ends.
  uint32_t length = static_cast<uint32_t>(a.text.size());
  for (size_t i = 0; i <= 8; ++i) {
    uint32_t offset = i == 8 ? length + 1
                             : (size > i ? data[i] * 257u + data[size - 1 - i] : 0) %
                                   (length + 1);
    if (auto hover = nibl::Hover(a, offset)) CheckSpan(a, hover->span);
    if (auto definition = nibl::Definition(a, offset)) CheckSpan(a, *definition);
    for (nibl::Span span : nibl::References(a, offset, true)) CheckSpan(a, span);
    for (const nibl::Highlight& h : nibl::Highlights(a, offset)) CheckSpan(a, h.span);
    nibl::Completions completions = nibl::Complete(a, offset);
    CheckSpan(a, completions.replace);
    nibl::SignatureAt(a, offset);
    nibl::RenameResult renamed = nibl::Rename(a, offset, "renamed_label");
    for (const nibl::Edit& edit : renamed.edits) CheckSpan(a, edit.span);
  }
  for (const nibl::Symbol& symbol : nibl::Symbols(a)) {
    CheckSpan(a, symbol.span);
    CheckSpan(a, symbol.selection);
  }
  for (const nibl::LineHintAt& hint : nibl::LineHints(a, {0, length})) {
    Check(hint.offset <= length);
  }
  // The provisional run is the program's run of the reduced text.
  if (a.provisional != nullptr) {
    std::string reduced = nibl::ProvisionalText(a);
    Check(reduced.size() == text.size() && a.provisional->text == reduced);
    nibl::Assembly run = nibl::AssembleInMemory(reduced, "fuzz.asm");
    Check(a.provisional->assembly.messages == run.messages);
    Check(a.provisional->assembly.listing == run.listing);
    Check(a.provisional->assembly.dump == run.dump);
  }
  // Where a fix stood, no finding of the same name is left: one elsewhere
  // on its line is another fault.
  for (const nibl::Finding& f : nibl::Findings(a)) {
    CheckSpan(a, f.span);
    for (const nibl::Related& related : f.related) CheckSpan(a, related.span);
    for (const nibl::Fix& fix : f.fixes) {
      Check(fix.edits.size() == 1);
      const nibl::Edit& edit = fix.edits[0];
      CheckSpan(a, edit.span);
      std::string fixed = a.text;
      fixed.replace(edit.span.begin, edit.span.size(), edit.text);
      nibl::Analysis again = nibl::Analyze(fixed, "fuzz.asm", false);
      int32_t line = again.LineNumberAt(edit.span.begin);
      uint32_t edit_end = edit.span.begin + static_cast<uint32_t>(edit.text.size());
      for (const nibl::Finding& g : nibl::Findings(again)) {
        Check(!(std::string_view(g.name) == f.name &&
                again.LineNumberAt(g.span.begin) == line && g.span.begin <= edit_end &&
                g.span.end >= edit.span.begin));
      }
    }
  }
  nibl::FormatOptions options;
  options.tab_size = 1 + (size > 0 ? data[0] : 0) % 8;
  options.insert_spaces = size % 2 == 0;
  std::string formatted = a.text;
  std::vector<nibl::Edit> edits = nibl::Format(a, options, {0, length});
  for (size_t i = edits.size(); i-- > 0;) {
    CheckSpan(a, edits[i].span);
    formatted.replace(edits[i].span.begin, edits[i].span.size(), edits[i].text);
  }
  nibl::Assembly after = nibl::AssembleInMemory(formatted, "fuzz.asm");
  Check(after.status == plain.status);
  Check(after.messages == plain.messages);
  Check(after.dump == plain.dump);
  return 0;
}
