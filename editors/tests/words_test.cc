// Every editor file knows each word of the language, as nibl's own tables
// hold them, and no word besides: the highlighters and the detection cannot
// drift from the assembler. Each file is read as its editor reads it, with
// a small reader for its own form of a word list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/instructions.h"
#include "expr/expr.h"

namespace nibl {
namespace {

using Words = std::vector<std::string>;
// Kind of word -> the words an editor file lists for it.
using WordLists = std::map<std::string, Words>;

// The sixteen instructions come first in the table, one for each code
// nibble; the directives follow them.
constexpr int kInstructions = 16;

WordLists LanguageWords() {
  WordLists words;
  for (int i = 0; i < INSTRUCTION_COUNT; ++i) {
    const Instruction& row = InstructionTable[i];
    if (i < kInstructions) {
      EXPECT_EQ(row.code, i) << row.name;
      words["instruction"].push_back(row.name);
    } else {
      words["directive"].push_back(row.name);
    }
  }
  for (int i = 0; CalNames[i] != nullptr; ++i) {
    words[i == CAL_REFUSED ? "refused" : "subroutine"].push_back(CalNames[i]);
  }
  words["function"] = {std::string(HINIBBLE), std::string(LONIBBLE)};
  return words;
}

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(NIBL_SOURCE_DIR) + "/" + relative,
                   std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Lower(std::string word) {
  for (char& c : word) c = static_cast<char>(std::tolower(c));
  return word;
}

// The strings in double quotes from `from` to the first `close` after it.
Words QuotedUntil(const std::string& text, size_t from, char quote,
                  char close) {
  Words words;
  size_t end = text.find(close, from);
  for (size_t at = text.find(quote, from); at < end;
       at = text.find(quote, at + 1)) {
    size_t stop = text.find(quote, at + 1);
    words.push_back(text.substr(at + 1, stop - at - 1));
    at = stop;
  }
  return words;
}

// Vim script joins a line that begins with a backslash to the one before.
std::vector<std::string> VimLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '\\' && !lines.empty()) {
      lines.back() += " " + line.substr(first + 1);
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

// syn keyword GROUP [options] words...; the group names the kind of word.
WordLists VimSyntax(const std::string& text) {
  const std::map<std::string, std::string> kinds = {
      {"niblInstruction", "instruction"},
      {"niblDirective", "directive"},
      {"niblSubroutine", "subroutine"},
      {"niblRefused", "refused"},
      {"niblFunction", "function"}};
  WordLists words;
  bool ignoring_case = false;
  for (const std::string& line : VimLines(text)) {
    std::istringstream in(line);
    std::string command, what, group;
    in >> command >> what;
    if (command != "syn" && command != "syntax") continue;
    if (what == "case") {
      in >> group;
      ignoring_case = group == "ignore";
      continue;
    }
    if (what != "keyword") continue;
    in >> group;
    EXPECT_TRUE(ignoring_case) << group << " is matched with its case";
    EXPECT_TRUE(kinds.count(group)) << "a keyword group of no kind: " << group;
    for (std::string word; in >> word;) {
      bool option = word.find('=') != std::string::npos ||
                    word == "contained" || word == "skipwhite" ||
                    word == "skipnl" || word == "skipempty" ||
                    word == "transparent";
      if (!option)
        words[kinds.count(group) ? kinds.at(group) : group].push_back(
            Lower(word));
    }
  }
  return words;
}

// let s:instructions = [...] and let s:directives = [...].
WordLists VimDetection(const std::string& text) {
  WordLists words;
  for (const std::string& line : VimLines(text)) {
    for (auto [name, kind] : {std::pair{"s:instructions", "instruction"},
                              std::pair{"s:directives", "directive"}}) {
      if (line.starts_with(std::string("let ") + name + " ")) {
        words[kind] = QuotedUntil(line, line.find('['), '\'', ']');
      }
    }
  }
  return words;
}

// (defconst nibl-KIND '("word" ...)).
WordLists Emacs(const std::string& text) {
  WordLists words;
  for (auto [name, kind] : {std::pair{"nibl-instructions", "instruction"},
                            std::pair{"nibl-directives", "directive"},
                            std::pair{"nibl-subroutines", "subroutine"},
                            std::pair{"nibl-refused-subroutines", "refused"},
                            std::pair{"nibl-functions", "function"}}) {
    size_t at = text.find(std::string("(defconst ") + name + "\n");
    if (at == std::string::npos)
      at = text.find(std::string("(defconst ") + name + " ");
    if (at == std::string::npos) continue;
    words[kind] = QuotedUntil(text, text.find("'(", at), '"', ')');
  }
  return words;
}

// The JSON string that begins at `at`, unescaped.
std::string JsonString(const std::string& text, size_t at) {
  std::string value;
  for (size_t i = at + 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
    value += text[i];
  }
  return value;
}

// The alternatives of the first "(?:...)" of a regular expression, with
// their escapes removed.
Words Alternatives(const std::string& regex) {
  Words words(1);
  size_t at = regex.find("(?:");
  if (at == std::string::npos) return {};
  for (size_t i = at + 3; i < regex.size() && regex[i] != ')'; ++i) {
    if (regex[i] == '|') {
      words.emplace_back();
    } else {
      if (regex[i] == '\\') ++i;
      words.back() += regex[i];
    }
  }
  return words;
}

// Each kind of word is the first "(?:...)" of the match or begin of its
// rules in the grammar's repository; cal has a rule of its own.
WordLists VsCode(const std::string& text) {
  WordLists words;
  for (auto [rule, kind] :
       {std::pair{"call", "instruction"},
        std::pair{"instructions", "instruction"},
        std::pair{"directives", "directive"},
        std::pair{"subroutines", "subroutine"}, std::pair{"refused", "refused"},
        std::pair{"functions", "function"}}) {
    size_t at = text.find(std::string("\"") + rule + "\": {");
    if (at == std::string::npos) continue;
    size_t match =
        std::min(text.find("\"match\":", at), text.find("\"begin\":", at));
    Words found = Alternatives(JsonString(text, text.find('"', match + 8)));
    for (std::string& word : found) words[kind].push_back(Lower(word));
  }
  return words;
}

// The page's word list: export const KINDS = ['word', ...];
WordLists Page(const std::string& text) {
  WordLists words;
  for (auto [name, kind] : {std::pair{"instructions", "instruction"},
                            std::pair{"directives", "directive"},
                            std::pair{"subroutines", "subroutine"},
                            std::pair{"refused", "refused"},
                            std::pair{"functions", "function"}}) {
    size_t at = text.find(std::string("export const ") + name + " = [");
    if (at == std::string::npos) continue;
    words[kind] = QuotedUntil(text, text.find('[', at), '\'', ']');
  }
  return words;
}

struct EditorFile {
  const char* path;
  std::function<WordLists(const std::string&)> read;
  std::vector<std::string> kinds;  // the kinds of word the file must know
};

void PrintTo(const EditorFile& file, std::ostream* os) { *os << file.path; }

const std::vector<std::string> kAllKinds = {
    "instruction", "directive", "subroutine", "refused", "function"};

class EditorWordsTest : public ::testing::TestWithParam<EditorFile> {};

TEST_P(EditorWordsTest, KnowsEveryWordAndNoOther) {
  const EditorFile& file = GetParam();
  WordLists language = LanguageWords();
  WordLists found = file.read(ReadSource(file.path));
  for (auto& [kind, words] : found) {
    EXPECT_TRUE(std::find(file.kinds.begin(), file.kinds.end(), kind) !=
                file.kinds.end())
        << "words of a kind the file should not list: " << kind;
  }
  for (const std::string& kind : file.kinds) {
    Words expected = language[kind];
    Words listed = found[kind];
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    Words missing, extra;
    std::set_difference(expected.begin(), expected.end(), listed.begin(),
                        listed.end(), std::back_inserter(missing));
    std::set_difference(listed.begin(), listed.end(), expected.begin(),
                        expected.end(), std::back_inserter(extra));
    auto join = [](const Words& words) {
      std::string all;
      for (const std::string& word : words) all += " " + word;
      return all;
    };
    EXPECT_TRUE(missing.empty()) << kind << " missing:" << join(missing);
    EXPECT_TRUE(extra.empty()) << kind << " not in nibl:" << join(extra);
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end())
        << kind << " listed twice";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, EditorWordsTest,
    ::testing::Values(
        EditorFile{"editors/vim/syntax/nibl.vim", VimSyntax, kAllKinds},
        EditorFile{"editors/vim/ftdetect/nibl.vim",
                   VimDetection,
                   {"instruction", "directive"}},
        EditorFile{"editors/emacs/nibl-mode.el", Emacs, kAllKinds},
        EditorFile{"editors/vscode/syntaxes/nibl.tmLanguage.json", VsCode,
                   kAllKinds},
        EditorFile{"web/src/words.js", Page, kAllKinds}),
    [](const ::testing::TestParamInfo<EditorFile>& info) {
      std::string name;
      for (const char* c = info.param.path; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

}  // namespace
}  // namespace nibl
