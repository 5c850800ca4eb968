// How far the provisional warnings can be trusted: each line of each
// source given is broken in turn (a stray "?" after its statement, so that
// pass 1 fails there and its label stays), and the provisional warnings
// that the unbroken source does not have are counted. Each of them is a
// warning that mending the broken line would take away again.
//
//   nibl_provisional examples/*.asm tests/golden/worked.asm
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "service/findings.h"

namespace {

// The line that begins at `start` broken, and where the "?" went.
std::string Broken(const std::string& text, size_t start, size_t* at) {
  size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  size_t comment = text.find(';', start);
  *at = comment < end ? comment : end;
  return text.substr(0, *at) + " ?" + text.substr(*at);
}

// A finding as a learner sees it: where, and what.
std::set<std::pair<uint32_t, std::string>> Seen(const std::string& text) {
  std::set<std::pair<uint32_t, std::string>> seen;
  nibl::Analysis a = nibl::Analyze(text, "t.asm", false);
  for (const nibl::Finding& f : nibl::Findings(a)) {
    if (f.severity > nibl::Finding::kWarning) continue;
    std::string message = f.message.substr(0, f.message.find(" (provisional"));
    seen.emplace(f.span.begin, f.name + (": " + message));
  }
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  size_t lines = 0, warnings = 0, spurious = 0, lines_with_spurious = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto before = Seen(text);
    size_t own = 0, own_lines = 0;
    for (size_t start = 0; start < text.size();) {
      size_t cut = 0;
      std::string broken = Broken(text, start, &cut);
      nibl::Analysis a = nibl::Analyze(broken, "t.asm", false);
      size_t added = 0;
      for (const nibl::Finding& f : nibl::Findings(a)) {
        if (!f.provisional) continue;
        ++warnings;
        // The stray " ?" moves what follows it by two bytes.
        uint32_t at = f.span.begin >= cut ? f.span.begin - 2 : f.span.begin;
        std::string message = f.message.substr(0, f.message.find(" (provisional"));
        if (before.count({at, f.name + (": " + message)}) == 0) ++added;
      }
      ++lines;
      own += added;
      if (added > 0) ++own_lines;
      size_t next = text.find('\n', start);
      if (next == std::string::npos) break;
      start = next + 1;
    }
    spurious += own;
    lines_with_spurious += own_lines;
    std::printf("%-32s %zu provisional warnings the source does not have, on %zu broken lines\n",
                argv[i], own, own_lines);
  }
  std::printf("%zu lines broken, %zu provisional warnings, %zu of them not in the "
              "unbroken source, from %zu of the breaks\n",
              lines, warnings, spurious, lines_with_spurious);
  return 0;
}
