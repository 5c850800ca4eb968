// nibl_reference: writes the error reference from the service's table
// (service/reference.h) into the manual's section DIAGNOSTICS, between its
// two marker comments, and into the page doc/errors.html. Every message
// and listing in them is what the library gives for the examples, so the
// documents cannot say otherwise than nibl does.
//
//   nibl_reference SOURCE_DIR          rewrites both where they changed
//   nibl_reference --check SOURCE_DIR  fails when either is out of date
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "service/analysis.h"
#include "service/reference.h"

namespace nibl {
namespace {

// Both markers are troff comment lines, so a reader of the manual does not see them. The search
// for them includes the line end, so a manual saved with CRLF line ends would not match and
// WithSection would throw.
constexpr std::string_view kBegin = ".\\\" BEGIN ERROR REFERENCE\n";
constexpr std::string_view kEnd = ".\\\" END ERROR REFERENCE\n";
constexpr const char* kRegenerate =
    "run ./build/doc/nibl_reference . in the source tree, and commit what "
    "it writes";

// One section of both documents. An entry belongs to the group whose kind equals its own, so an
// entry of a kind with no group here would appear in neither document.
struct Group {
  ReferenceKind kind;
  const char* id;
  const char* title;
  // Goes through HtmlProse, so it may hold paragraphs, lists and code in backquotes.
  const char* page_intro;  // the page's words; the manual has its own above
  // Written as it stands, as one line of troff, so a hyphen that must stay one is already escaped
  // here. Null means that the manual's section starts with its first entry.
  const char* man_intro;
};

// The order of this table is the order of the sections in the manual, in the page and in the
// page's contents. The ids become anchors in the page, so changing one breaks links to that
// section.
constexpr Group kGroups[] = {
    {ReferenceKind::kLineError, "line-errors", "Line errors",
     "A faulty line gets one message on standard error, as "
     "`nibl: FILE: Line N: Message.`: FILE is the source's name as you gave "
     "it, and N the line's number, counting from 1. The line is left out of "
     "the listing and the pass goes on with the next line, so one run "
     "reports many errors; no output file is written, and the run ends "
     "with status 1. nibl reads the source twice: most errors are found in "
     "the first pass, and then no listing is printed; the second pass finds "
     "what only the labels' final values show, and reports it as the "
     "listing reaches the line.",
     nullptr},
    {ReferenceKind::kRunEnding, "run-ending", "Messages that end the run",
     "These end the run at once, with status 1. The examples run in a "
     "directory that holds one source, whose listing is shown for the fixed "
     "command.",
     "These end the run at once, with status 1."},
    {ReferenceKind::kEditorHint, "editor-hints", "In an editor",
     "nibl's language server, nibl-lsp, gives an editor nibl's messages as "
     "you type, and these words of its own. nibl itself never prints them.",
     "nibl\\-lsp(1) gives an editor these words of its own, beside nibl's "
     "messages; nibl itself never prints them."},
};

// Binary, because the bytes are later compared with freshly generated text and a translated line
// end would count as a difference.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opening truncates the old file, so the new text has to be complete before this is called.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closed before the test, so that a failure to flush the last buffered bytes is seen as well.
  out.close();
  if (!out) throw std::runtime_error(path + ": cannot be written");
}

// The prose's marks: paragraphs parted by an empty line, a paragraph of
// lines that each begin with "- " a list, and `code` in backquotes.
struct Paragraph {
  bool list = false;
  // The items of a list have lost their "- "; the lines of a plain paragraph are joined with
  // single spaces.
  std::vector<std::string> items;  // one for a plain paragraph
};

// Splits prose into blocks and joins or separates their lines. For "a\nb\n\n- c\n- d" the first
// block ends at 3 and the next starts at 5, which gives the plain paragraph "a b" and a list of
// "c" and "d". The name in where is used for the error messages alone.
std::vector<Paragraph> Paragraphs(std::string_view text, const char* where) {
  std::vector<Paragraph> out;
  size_t start = 0;
  // The last block sets end to the size, so start goes two past it and the loop stops. Text that
  // ends in an empty line gives one more, empty block, which is dropped below.
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view block = text.substr(start, end - start);
    Paragraph p;
    // The first line decides for the whole block; a later line without the mark is then an error.
    p.list = block.substr(0, 2) == "- ";
    size_t line = 0;
    while (line < block.size()) {
      size_t next = block.find('\n', line);
      if (next == std::string_view::npos) next = block.size();
      std::string_view item = block.substr(line, next - line);
      if (p.list) {
        // A list item therefore has to fit on one source line: a wrapped second line throws
        // instead of being joined to the item.
        if (item.substr(0, 2) != "- ") {
          throw std::runtime_error(std::string(where) +
                                   ": a list line without \"- \"");
        }
        p.items.emplace_back(item.substr(2));
      } else if (p.items.empty()) {
        p.items.emplace_back(item);
      } else {
        p.items.back() += " ";
        p.items.back() += item;
      }
      line = next + 1;
    }
    // HtmlInline and ManInline switch code on and off at each backquote. In a plain paragraph an
    // even count means that they close what they open; an odd one would leave the rest of the
    // document in code style.
    size_t quotes = 0;
    for (const std::string& item : p.items) {
      for (char c : item) quotes += c == '`';
    }
    if (quotes % 2 != 0) {
      throw std::runtime_error(std::string(where) + ": a backquote left open");
    }
    // An empty block leaves no items and is skipped, which lets the callers use items[0] of a
    // plain paragraph without a test.
    if (!p.items.empty()) out.push_back(std::move(p));
    start = end + 2;
  }
  return out;
}

// HTML.

std::string Html(std::string_view text) {
  // Works byte by byte on the original text, so an ampersand that it writes is not escaped again,
  // and the bytes of UTF-8 characters pass unchanged. Text that is HTML already must not come
  // through here.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Cuts at the backquotes first and escapes each part on its own, so that the tags added here are
// not escaped. The backquotes themselves are dropped.
std::string HtmlInline(std::string_view text) {
  std::string out;
  bool code = false;
  size_t start = 0;
  for (;;) {
    size_t quote = text.find('`', start);
    // Without another backquote, quote is npos and the length is far too large; substr cuts it to
    // what is left, so the tail is written before the loop ends.
    std::string_view part = text.substr(start, quote - start);
    out += Html(part);
    if (quote == std::string_view::npos) break;
    out += code ? "</code>" : "<code>";
    code = !code;
    start = quote + 1;
  }
  return out;
}

std::string HtmlProse(std::string_view text, const char* where) {
  std::string out;
  for (const Paragraph& p : Paragraphs(text, where)) {
    if (p.list) {
      out += "<ul>\n";
      for (const std::string& item : p.items) {
        out += "<li>" + HtmlInline(item) + "</li>\n";
      }
      out += "</ul>\n";
    } else {
      // A plain paragraph that Paragraphs returns has exactly one item, because each further line
      // is appended to the first.
      out += "<p>" + HtmlInline(p.items[0]) + "</p>\n";
    }
  }
  return out;
}

// A block of text as it stands: each line as written, the last line end
// dropped (a pre's closing tag ends the line).
std::string HtmlBlock(const char* cls, const char* caption, std::string_view text) {
  // Just one line end goes, so an empty line at the end of a listing is still shown.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // The class and the caption are inserted unescaped, while the text is escaped here. A caption
  // with variable parts has to come through Html first.
  return std::string("<figure class=\"") + cls + "\"><figcaption>" + caption +
         "</figcaption><pre>" + Html(text) + "</pre></figure>\n";
}

// The manual.

std::string ManText(std::string_view text, bool code) {
  // Escapes plain text for troff. It has to run before any font change or other request is added,
  // since it would turn their backslashes into printed ones. As an example, "one-pass" keeps its
  // hyphen in prose and gets "\-" in code, while "-8" gets "\-" in both.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && (code || (i + 1 < text.size() && text[i + 1] >= '0' &&
                                     text[i + 1] <= '9'))) {
      // A minus, or a hyphen in code, which must not turn into a dash.
      out += "\\-";
    } else if (c == '`') {
      // Troff may print a bare backquote or tilde as a typographic character, which a reader could
      // not copy into a source; these names ask for the plain ones.
      out += "\\(ga";
    } else if (c == '~') {
      out += "\\(ti";
    } else {
      out += c;
    }
  }
  return out;
}

// Turns the backquoted parts bold: "`-x` is" becomes "\fB\-x\fR is". The state of code is passed
// on to ManText, which is how the hyphens inside a code span get their escape.
std::string ManInline(std::string_view text) {
  std::string out;
  bool code = false;
  size_t start = 0;
  for (;;) {
    size_t quote = text.find('`', start);
    out += ManText(text.substr(start, quote - start), code);
    if (quote == std::string_view::npos) break;
    out += code ? "\\fR" : "\\fB";
    code = !code;
    start = quote + 1;
  }
  return out;
}

// A text line of the manual: one that begins with a dot or a quote would
// be read as a request.
std::string ManLine(std::string text) {
  // The added "\&" prints nothing but moves the dot or quote off the first column. Only the start
  // of the text is guarded, so the caller passes one line at a time.
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) text = "\\&" + text;
  return text + "\n";
}

// A paragraph of the manual, one sentence to a line, as troff wants them
// to space them.
std::string ManSentences(const std::string& text) {
  // A sentence ends at a dot or question mark followed by a space and a capital, so "e.g. this" is
  // not cut. The text has been through ManInline already: a sentence that opens with code starts
  // with a backslash here and stays on the line before it.
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if ((text[i] == '.' || text[i] == '?') && text[i + 1] == ' ' &&
        text[i + 2] >= 'A' && text[i + 2] <= 'Z') {
      out += ManLine(text.substr(start, i + 1 - start));
      // Steps over the space, which at the start of a line would make troff break the line and
      // indent it.
      start = i + 2;
    }
  }
  // The last sentence has no successor to mark its end, so it is written here.
  return out + ManLine(text.substr(start));
}

// The first plain paragraph comes without a request because it follows the tag of the entry
// directly. Later ones need ".IP" to keep the entry's indent, as a bare paragraph request would go
// back to the margin.
std::string ManProse(std::string_view text, const char* where) {
  std::string out;
  bool first = true;
  for (const Paragraph& p : Paragraphs(text, where)) {
    if (p.list) {
      out += ".RS\n";
      for (const std::string& item : p.items) {
        out += ".IP \\(bu 2\n" + ManSentences(ManInline(item));
      }
      out += ".RE\n";
    } else {
      if (!first) out += ".IP\n";
      out += ManSentences(ManInline(p.items[0]));
    }
    first = false;
  }
  return out;
}

// Sets text line by line without filling. A line end at the close of the text adds no empty line,
// so faulty source and message can be joined into one block by the caller.
std::string ManBlock(std::string_view text) {
  std::string out = ".EX\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = ManText(text.substr(start, end - start), true);
    // A trailing blank would be lost to an editor; \& keeps it visible.
    if (!line.empty() && line.back() == ' ') line += "\\&";
    // Goes through ManLine, since a listing or source line may begin with a dot or a quote too.
    out += ManLine(line);
    start = end + 1;
  }
  return out + ".EE\n";
}

// One example, run through the library.
struct Shown {
  std::string cause;         // "A misspelt mnemonic" and the like
  std::string where;         // ", in example.asm" and the like
  std::string faulty;        // the source, or the command with its prompt
  // The manual leaves this label out for messages that end the run, where the command and its
  // message share a block.
  std::string said_label;
  std::string said;          // what nibl prints, or the editor's words
  std::string explanation;   // what an editor adds to a line error's message
  // The page prints this for each kind; the manual prints it for messages that end the run and
  // uses its own words for the others.
  std::string fixed_label;
  std::string fixed;         // the fixed source, or the command
  std::string listing;       // what nibl prints for the fixed form
};

std::string Prompt(const ReferenceExample& example) {
  return example.platform == ExamplePlatform::kWindows ? "> " : "$ ";
}

// Gathers the texts of one example and assembles its fixed form to get the listing. An example
// that does not behave as its kind requires throws, which stops the generator before it writes
// anything. Both ManSection and Page call this, so each example is run twice.
Shown Show(const ReferenceEntry& entry, const ReferenceExample& example) {
  Shown shown;
  shown.cause = example.cause != nullptr ? example.cause : "For example";
  // The prefix of the error messages below, not to be confused with shown.where, which is printed
  // in the documents.
  std::string where = std::string(entry.name) + ": " + example.faulty;
  switch (entry.kind) {
    case ReferenceKind::kLineError: {
      shown.where = std::string(", in ") + kExampleName;
      shown.faulty = example.faulty;
      Analysis a = Analyze(example.faulty, kExampleName, false);
      shown.said_label = "nibl prints:";
      shown.said = a.assembly.messages;
      // With no diagnostic the index below would be out of range; with several, the example would
      // show more than the one message it stands for.
      if (a.diagnostics.size() != 1) throw std::runtime_error(where + ": not one message");
      shown.explanation = a.diagnostics[0].explanation;
      shown.fixed_label = "Fixed:";
      shown.fixed = example.fixed;
      // The listing comes from a real run of the fixed source, so a change in how nibl lists shows
      // up as a changed document.
      Assembly fixed = AssembleInMemory(example.fixed, kExampleName);
      if (fixed.status != 0) throw std::runtime_error(where + ": the fixed form fails");
      shown.listing = fixed.listing;
      break;
    }
    case ReferenceKind::kRunEnding: {
      // No file name means that the directory's contents are not described, and the label below
      // then names the source instead.
      if (example.faulty_file != nullptr) {
        shown.where = std::string(", in a directory that holds ") + example.faulty_file;
      }
      shown.faulty = Prompt(example) + example.faulty + "\n";
      shown.said_label = "nibl prints:";
      // The faulty command is shown but not run here; its message is asked of RunEndingMessage.
      shown.said = RunEndingMessage(entry);
      std::string fixed_file = example.fixed_file;
      if (example.faulty_file == nullptr) {
        shown.fixed_label = "Fixed, with a source named " + fixed_file + ":";
      } else if (fixed_file != example.faulty_file) {
        // With a faulty file "a.txt" and a fixed file "a.asm", the label reads "Fixed, with the
        // source renamed a.asm:". The null case has to be tested first, because a string cannot be
        // compared with a null pointer.
        shown.fixed_label = "Fixed, with the source renamed " + fixed_file + ":";
      } else {
        shown.fixed_label = "Fixed:";
      }
      shown.fixed = Prompt(example) + example.fixed + "\n";
      // What is assembled is the common source under the fixed name. The fixed command is not
      // parsed, so its options have no effect on this listing.
      Assembly fixed = AssembleInMemory(kRunSource, fixed_file);
      if (fixed.status != 0) throw std::runtime_error(where + ": the source fails");
      shown.listing = fixed.listing;
      break;
    }
    case ReferenceKind::kEditorHint: {
      shown.faulty = example.faulty;
      shown.said_label = "The editor says:";
      // The hint is taken from the example as it stands; the run below covers the fixed form
      // alone. The line end makes it a block like the messages of the other kinds.
      shown.said = std::string(example.hint) + "\n";
      shown.fixed_label = "Fixed:";
      shown.fixed = example.fixed;
      Assembly fixed = AssembleInMemory(example.fixed, kExampleName);
      if (fixed.status != 0) throw std::runtime_error(where + ": the fixed form fails");
      shown.listing = fixed.listing;
      break;
    }
  }
  return shown;
}

// The message as nibl prints it, its variable parts in capitals.
std::string Form(const ReferenceEntry& entry) {
  // FILE and N are literal placeholders here, and the closing dot is added because the table's
  // message comes without it.
  if (entry.kind == ReferenceKind::kLineError) {
    return std::string("nibl: FILE: Line N: ") + entry.message + ".";
  }
  return entry.message;
}

// Builds the text between the markers. Entries keep the order of the reference table within their
// group.
std::string ManSection() {
  std::string out;
  for (const Group& group : kGroups) {
    // The quotes keep a title of several words together as one argument of the request.
    out += ".SS \"" + std::string(group.title) + "\"\n";
    if (group.man_intro != nullptr) out += ManLine(group.man_intro);
    for (const ReferenceEntry& entry : ReferenceEntries()) {
      if (entry.kind != group.kind) continue;
      out += ".TP\n";
      // The name is not hyphenated: it is a word to look for.
      out += ManLine("\\fB" + ManText(entry.message, false) + "\\fR \\(em \\fI\\%" +
                     ManText(entry.name, true) + "\\fR");
      // Has to follow the tag line at once, because ".TP" takes the next line as its tag and what
      // comes after as the entry's body.
      out += ManProse(entry.means, entry.name);
      for (const ReferenceExample& example : entry.examples) {
        Shown shown = Show(entry, example);
        if (entry.kind == ReferenceKind::kRunEnding) {
          // Shown as a terminal would: the command with its message below it, then the fixed
          // command with its listing.
          out += ".IP\n" + ManLine(ManInline(shown.cause + shown.where + ":"));
          out += ManBlock(shown.faulty + shown.said);
          out += ".IP\n" + ManLine(ManInline(shown.fixed_label));
          out += ManBlock(shown.fixed + shown.listing);
        } else {
          out += ".IP\n" + ManLine(ManInline(shown.cause + shown.where + ":"));
          out += ManBlock(shown.faulty);
          out += ".IP\n" + ManLine(shown.said_label);
          out += ManBlock(shown.said);
          // The manual gives the listing alone for these kinds, without the fixed source as a
          // block of its own, and leaves out what an editor adds. The page has room for both.
          out += ".IP\n" + ManLine("Fixed, as nibl lists it:");
          out += ManBlock(shown.listing);
        }
      }
    }
  }
  return out;
}

// The raw string ends at the first closing parenthesis followed by a double quote, so the style
// must not contain that pair. The class names have to match those written by Page and HtmlBlock.
// The dark scheme redefines the colour variables alone, so a colour written directly into a rule
// would not follow it.
constexpr const char* kStyle = R"(:root {
  color-scheme: light dark;
  --text: #1d1f21; --muted: #5b6168; --page: #fdfdfc; --box: #f2f3f1;
  --line: #d5d8d4; --link: #0b5cad; --bad: #b3261e; --good: #1d7a3a;
}
@media (prefers-color-scheme: dark) {
  :root {
    --text: #e4e6e3; --muted: #a3a9a1; --page: #17191a; --box: #222526;
    --line: #3a3f40; --link: #8cc4ff; --bad: #ff8f86; --good: #7bd88f;
  }
}
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body {
  margin: 0; background: var(--page); color: var(--text);
  font: 1rem/1.55 system-ui, -apple-system, "Segoe UI", sans-serif;
}
header, main, footer { max-width: 48rem; margin: 0 auto; padding: 0 1rem; }
header { padding-top: 1.5rem; }
h1 { font-size: 1.7rem; line-height: 1.2; margin: 0 0 .5rem; }
h2 { font-size: 1.35rem; margin: 2.5rem 0 .5rem; border-bottom: 1px solid var(--line); }
h3 { font-size: 1.15rem; margin: 0; }
h4 { font-size: 1rem; margin: 1.25rem 0 .25rem; }
a { color: var(--link); }
h3 a { color: inherit; text-decoration: none; }
h3 a:hover, h3 a:focus { text-decoration: underline; }
code, pre { font-family: ui-monospace, "Cascadia Mono", "DejaVu Sans Mono", monospace; font-size: .92em; }
code { background: var(--box); padding: 0 .2em; border-radius: 3px; overflow-wrap: anywhere; }
nav h2 { font-size: 1.05rem; margin: 1.25rem 0 .25rem; border: 0; }
nav ul { padding-left: 1.2rem; margin: .25rem 0 1rem; }
nav li { margin: .1rem 0; }
.name { color: var(--muted); font-size: .9em; white-space: nowrap; }
article { margin: 1.25rem 0 2rem; padding-top: .5rem; scroll-margin-top: 1rem; }
article:target h3 { background: var(--box); outline: 2px solid var(--link); outline-offset: 2px; }
.form { margin: .25rem 0 .75rem; color: var(--muted); }
figure { margin: .5rem 0; }
figcaption { font-size: .9rem; color: var(--muted); }
pre {
  margin: .15rem 0 0; padding: .5rem .75rem; background: var(--box);
  border-left: 4px solid var(--line); border-radius: 3px; overflow-x: auto;
  line-height: 1.4;
}
.faulty pre { border-left-color: var(--bad); }
.fixed pre { border-left-color: var(--good); }
.listing pre { border-left-color: var(--good); }
.explain { margin: .5rem 0; font-size: .95rem; }
.example { border-top: 1px dashed var(--line); }
article + article { border-top: 1px solid var(--line); }
@media (max-width: 30rem) {
  pre { font-size: .8em; padding: .4rem .5rem; }
}
footer { margin-top: 3rem; padding-bottom: 2rem; border-top: 1px solid var(--line); color: var(--muted); font-size: .9rem; }
)";

// Builds the whole page as one string. It holds no time or other changing value, so the same
// table, library and version give the same bytes, which the comparison in Run depends on.
std::string Page() {
  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"color-scheme\" content=\"light dark\">\n";
  out += "<title>nibl: the error reference</title>\n";
  // No icon to fetch: the page is read from a file, often with no network.
  out += "<link rel=\"icon\" href=\"data:,\">\n";
  out += "<!-- Written by doc/reference_main.cc from src/service/reference.cc: ";
  out += "change those, not this file. -->\n";
  out += std::string("<style>\n") + kStyle + "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>nibl: the error reference</h1>\n";
  out += HtmlProse(
      "Every message that nibl, the Tetrabit assembler, can print, and the "
      "words an editor adds of its own. Each has a name that stays the same "
      "from one version to the next: an editor shows it as the message's "
      "code, and links it here. Each entry says what the message means and "
      "what usually causes it, with the smallest example that gives it, the "
      "example fixed, and the listing that nibl prints for the fixed form.",
      "the page's introduction");
  out += "<nav aria-label=\"Contents\">\n";
  for (const Group& group : kGroups) {
    out += std::string("<h2>") + group.title + "</h2>\n<ul>\n";
    // The contents and the articles below walk the same groups and entries with the same test, so
    // each link here has its target.
    for (const ReferenceEntry& entry : ReferenceEntries()) {
      if (entry.kind != group.kind) continue;
      // The name is used unescaped as link target, id and text, so it must hold no character that
      // HTML treats as markup. The message is escaped.
      out += std::string("<li><a href=\"#") + entry.name + "\">" + Html(entry.message) +
             "</a> <span class=\"name\">" + entry.name + "</span></li>\n";
    }
    out += "</ul>\n";
  }
  out += "</nav>\n</header>\n<main>\n";
  for (const Group& group : kGroups) {
    // The section is labelled by the id of its own heading, so both places have to use the same
    // value.
    out += std::string("<section aria-labelledby=\"") + group.id + "\">\n<h2 id=\"" +
           group.id + "\">" + group.title + "</h2>\n";
    out += HtmlProse(group.page_intro, group.id);
    for (const ReferenceEntry& entry : ReferenceEntries()) {
      if (entry.kind != group.kind) continue;
      out += std::string("<article id=\"") + entry.name + "\">\n";
      out += std::string("<h3><a href=\"#") + entry.name + "\">" + Html(entry.message) +
             "</a></h3>\n";
      out += "<p class=\"form\">";
      // The other kinds have their whole message in the heading already, so the form is given
      // where it adds the prefix.
      if (entry.kind == ReferenceKind::kLineError) {
        out += "<code>" + Html(Form(entry)) + "</code> · ";
      }
      out += std::string("<span class=\"name\">") + entry.name + "</span></p>\n";
      out += HtmlProse(entry.means, entry.name);
      for (const ReferenceExample& example : entry.examples) {
        Shown shown = Show(entry, example);
        out += "<div class=\"example\">\n";
        out += "<h4>" + HtmlInline(shown.cause) + "</h4>\n";
        std::string caption = entry.kind == ReferenceKind::kRunEnding ? "The command" : "Faulty";
        // The escaped caption is a temporary that lives until the whole statement ends, so its
        // pointer stays valid during the call.
        out += HtmlBlock("faulty", Html(caption + shown.where + ":").c_str(), shown.faulty);
        out += HtmlBlock("said", shown.said_label.c_str(), shown.said);
        // Show fills this for line errors alone; for the other kinds it stays empty and the
        // paragraph is left out.
        if (!shown.explanation.empty()) {
          out += "<p class=\"explain\">An editor adds: " + HtmlInline(shown.explanation) + "</p>\n";
        }
        out += HtmlBlock("fixed", Html(shown.fixed_label).c_str(), shown.fixed);
        out += HtmlBlock("listing", "The listing that nibl prints for it:", shown.listing);
        out += "</div>\n";
      }
      out += "</article>\n";
    }
    out += "</section>\n";
  }
  out += "</main>\n<footer>\n";
  // The version is part of the page, so a new version number makes the page out of date even when
  // no entry changed.
  out += "<p>nibl " NIBL_VERSION ". The full manual is <code>man nibl</code>; ";
  out += "the language server's is <code>man nibl-lsp</code>.</p>\n";
  out += "<p>nibl is free software under the MIT licence, and so is this page: ";
  out += "you may use, copy, change and share it, keeping its copyright and ";
  out += "licence notice (the file LICENSE in nibl's sources).</p>\n";
  out += "</footer>\n</body>\n</html>\n";
  return out;
}

// The manual with its section replaced; the text between the markers is
// the generator's alone.
std::string WithSection(const std::string& manual, const std::string& section,
                        const std::string& path) {
  // Everything outside the markers is copied byte for byte and the markers themselves stay, so the
  // result can be given to this function again. The order is checked because an end marker before
  // the begin marker would duplicate text.
  size_t begin = manual.find(kBegin);
  size_t end = manual.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    throw std::runtime_error(path + ": the markers of the error reference are missing");
  }
  // Moves past the begin marker's line, so the section starts on a line of its own and the end
  // marker follows its last line.
  begin += kBegin.size();
  return manual.substr(0, begin) + section + manual.substr(end);
}

// Returns 2 for a wrong command line, 1 when a check finds a document out of date, and 0
// otherwise. Failures to read, write or generate leave as exceptions.
int Run(int argc, char** argv) {
  bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: nibl_reference [--check] SOURCE_DIR\n");
    return 2;
  }
  std::string dir = argv[argc - 1];
  std::string manual_path = dir + "/nibl.1";
  std::string page_path = dir + "/doc/errors.html";
  // The manual has to exist, since the text around the section comes from it; the page is
  // generated whole and may be absent.
  std::string manual = ReadFile(manual_path);
  struct Output {
    std::string path;
    std::string old_text;
    std::string new_text;
  };
  std::string old_page;
  // A page that cannot be read leaves the old text empty, which differs from the generated page,
  // so it is written or reported below.
  try {
    old_page = ReadFile(page_path);
  } catch (const std::runtime_error&) {
    // A page not written yet is out of date.
  }
  // Both new texts are built before the loop writes the first file, so a failing example or a
  // missing marker leaves both documents as they were.
  Output outputs[] = {
      {manual_path, manual, WithSection(manual, ManSection(), manual_path)},
      {page_path, old_page, Page()},
  };
  int stale = 0;
  for (const Output& output : outputs) {
    // An unchanged document is not written, so its modification time stays as it was.
    if (output.old_text == output.new_text) continue;
    if (check) {
      std::fprintf(stderr, "nibl_reference: %s is not what the reference gives: %s\n",
                   output.path.c_str(), kRegenerate);
      // The loop goes on after a stale document, so one check reports both. Without --check the
      // count stays at zero and a finished run returns 0.
      ++stale;
    } else {
      WriteFile(output.path, output.new_text);
      std::printf("nibl_reference: wrote %s\n", output.path.c_str());
    }
  }
  return stale == 0 ? 0 : 1;
}

}  // namespace
}  // namespace nibl

int main(int argc, char** argv) {
  // A failed run gives a one-line message and status 1, the same status as a document out of date,
  // so a build that runs the check stops in both cases.
  try {
    return nibl::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nibl_reference: %s\n", e.what());
    return 1;
  }
}
