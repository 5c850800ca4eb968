/*
 * Gives the tests file access, in-process assembly and repeatable inputs. File names travel as
 * UTF-8 strings and go through PathOf and NameOf wherever they meet the file system. AssembleText
 * and FilesOf run the assembler through AssembleInMemory, while DumpOf and ListingOf build their
 * text here, so that a test can compare the two. RandomImage and GeneratedSource draw only from a
 * generator seeded by the caller, so a seed that fails can be run again.
 */
#include "test_util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "assembler/labels.h"
#include "driver/driver.h"
#include "object/object.h"
#include "service/analysis.h"
#include "source/source.h"

namespace nibl::test {

bool Sanitized() {
#if defined(NIBL_SANITIZED)
  return true;
#else
  return false;
#endif
}

// The error_code overload reports a failed removal instead of throwing, since an exception leaving
// a destructor would end the test program.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(PathOf(path_), ignored);
}

std::filesystem::path PathOf(const std::string& name) {
  // The copy into char8_t is what marks the bytes as UTF-8; a path built from the std::string
  // itself would be read in the narrow encoding, which on Windows may be a code page.
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string NameOf(const std::filesystem::path& path) {
  std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Tested after the write, so that a file that could not be opened ends up here too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as the empty string, with no exception; FileExists tells the
// two cases apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  // A link counts as it stands, whatever it points to.
  std::error_code error;
  // A missing name gives the status not_found, and an error the status none; exists() is false for
  // both, so nothing is thrown.
  return std::filesystem::exists(
      std::filesystem::symlink_status(PathOf(path), error));
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(dir))) {
    names.push_back(NameOf(entry.path().filename()));
  }
  // The iterator's order is unspecified, so without the sort SampleSources could differ from one
  // system to the next.
  std::sort(names.begin(), names.end());
  return names;
}

// `from` must not be empty, as an empty string matches at every position and the loop would not
// end.
std::string ReplaceAll(std::string text, const std::string& from,
                       const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos;) {
    text.replace(at, from.size(), to);
    // Steps over what was just put in, so a `to` that contains `from` is not replaced again: "a"
    // to "aa" turns "aba" into "aabaa".
    at += to.size();
  }
  return text;
}

const char* NiblBinary() { return NIBL_BINARY; }

void ResetAll() {
  // Qualified, since the plain name would call this function again.
  nibl::ResetAll();
  SetSourceName("test.asm");
}

Assembly AssembleText(const std::string& source) {
  nibl::Assembly run = AssembleInMemory(source, "test.asm");
  Assembly result;
  int pass2_errors = 0;
  for (const LineError& error : run.errors) {
    ++(error.pass == 1 ? result.pass1_errors : pass2_errors);
  }
  // Copied only after a clean pass 1; otherwise the field keeps its -1. Two errors in pass 1 give
  // 2 and -1, a clean run gives 0 and 0.
  if (result.pass1_errors == 0) result.pass2_errors = pass2_errors;
  result.messages = run.messages;
  result.listing = run.listing;
  // These two take no argument and read what the run left behind, so they must come before
  // anything else assembles.
  result.dump = DumpText();
  result.location = GetLocation();
  return result;
}

RunResult RunNibl(const std::string& dir, const std::vector<std::string>& args,
                  const char* stdout_path, long file_size_limit,
                  const RunHooks& hooks) {
  RunOptions options;
  options.stdout_path = stdout_path;
  options.file_size_limit = file_size_limit;
  options.hooks = hooks;
  return RunNibl(dir, args, options);
}

// Six rows of 16 nibbles, each headed by its address in two digits, "00:" to "50:". For "12" the
// first row is "00: 1 2" and then fourteen f's. Digits are copied unchecked, and those past the
// 96th are ignored.
std::string DumpOf(const std::string& hex_digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 96; ++i) {
    if (i % 16 == 0) {
      out += kHex[i >> 4];
      out += kHex[i & 15];
      out += ':';
    }
    out += ' ';
    out += i < static_cast<int>(hex_digits.size()) ? hex_digits[i] : 'f';
    if (i % 16 == 15) out += "\r\n";
  }
  return out;
}

// Writes the image as one dn line of decimal values, such as "15, 0, 3", and lets the assembler
// make both files from it. A failed run throws, so no test compares against empty files.
ImageFiles FilesOf(const Image& image) {
  std::string source = "        dn      ";
  for (size_t i = 0; i < image.size(); ++i) {
    source += (i > 0 ? ", " : "") + std::to_string(image[i]);
  }
  nibl::Assembly run = AssembleInMemory(source + "\n", "image.asm");
  if (run.status != 0) throw std::runtime_error("no image: " + run.messages);
  return {run.dump, run.simulator};
}

Image RandomImage(uint32_t seed) {
  std::mt19937 random(seed);
  Image image;
  // Even seeds give evenly spread nibbles, odd seeds runs of fill and of favoured values.
  if (seed % 2 == 0) {
    for (uint8_t& nibble : image) nibble = static_cast<uint8_t>(random() % 16);
    return image;
  }
  // Repeats act as weights: 0xf comes up three times in nine, 0xe twice.
  static const uint8_t kEdgy[] = {0xf, 0xf, 0xf, 0xe, 0xe, 0x3, 0x8, 0x6, 0x0};
  for (size_t i = 0; i < image.size();) {
    size_t run = 1 + random() % 12;
    bool fill = random() % 3 == 0;
    // A run is 1 to 12 nibbles long, and the end of the image cuts the last one short.
    for (; run > 0 && i < image.size(); --run, ++i) {
      image[i] = fill ? 0xf
                      : random() % 2 ? kEdgy[random() % sizeof kEdgy]
                                     : static_cast<uint8_t>(random() % 16);
    }
  }
  return image;
}

std::vector<Sample> SampleSources(const std::string& source_dir) {
  std::vector<Sample> samples;
  for (const char* dir :
       {"examples", "tests/golden", "fuzz/corpus", "fuzz/regressions"}) {
    std::string path = source_dir + "/" + dir;
    // A directory that is absent is passed over, as DirectoryEntries would throw on it.
    if (!FileExists(path)) continue;
    for (const std::string& name : DirectoryEntries(path)) {
      std::string file = path + "/" + name;
      if (std::filesystem::is_regular_file(PathOf(file))) {
        samples.push_back({std::string(dir) + "/" + name, ReadFile(file)});
      }
    }
  }
  return samples;
}

std::string GeneratedSource(uint32_t seed) {
  static const char* const kMnemonics[] = {
      "ka",  "ao",  "ch",  "cy",  "am",  "ma",   "m+",  "m-",  "tia",
      "aia", "tiy", "aiy", "cia", "ciy", "cal",  "jump", "org", "equ",
      "dn",  "ds",  "end", "TIA", "Jump", "tai", "jmp"};
  static const char* const kOperands[] = {
      "0", "1", "5", "15", "16", "-1", "-15", "-16", "0Fh", "5fh", "60h",
      "96", "97", "65535", "65536", "ffh", "c", "a", "$", "loop", "start",
      "Loop", "x+1", "dspr", "inpt", "hinibble loop", "lonibble $",
      "(1 + 2) * 3", "1 / 0", "7 % 0", "-(3)", "--3", "loop - 1", "start + 2",
      "((((1))))", "1,2,3", "1, 2, 3, 4, 5, 6", "12ab", ")", ""};
  static const char* const kLabels[] = {"loop", "start", "Loop", "x", "done",
                                        "table", "lopp", "ka"};
  // Strings rather than char pointers, since the NUL entry would read as empty through a pointer.
  static const std::string kOdd[] = {std::string(1, '\0'), "\r", "\t",
                                     "\x80", "\xc3\xbc", "\xff", ";", ":",
                                     ",", "(", ")", "\x1a"};
  // The standard fixes this generator's output, and plain remainders are used on it, so a seed
  // gives the same source on every system. One draw more or less shifts those after it and changes
  // what existing seeds produce.
  std::mt19937 random(seed);
  auto chance = [&random](int percent) {
    return static_cast<int>(random() % 100) < percent;
  };
  // Takes the array by reference; passed by value it would decay to a pointer and sizeof would no
  // longer give its length.
  auto pick = [&random](const auto& list) {
    return std::string(list[random() % (sizeof list / sizeof list[0])]);
  };
  std::string text;
  bool crlf = chance(20);
  int lines = 1 + static_cast<int>(random() % 40);
  for (int i = 0; i < lines; ++i) {
    std::string line;
    if (chance(30)) {
      line += pick(kLabels);
      if (chance(80)) line += std::to_string(i % 7);
      if (chance(70)) line += ':';
    }
    line += chance(80) ? "\t" : " ";
    if (chance(85)) line += pick(kMnemonics);
    if (chance(75)) line += " " + pick(kOperands);
    if (chance(3)) line += pick(kOdd);
    if (chance(20)) line += "  ; note " + pick(kOdd);
    if (chance(2)) line += std::string(random() % 300, ' ') + "ka";
    text += line + (crlf ? "\r\n" : "\n");
  }
  // At least one line was written, so there is a character to remove.
  if (chance(20)) text.pop_back();  // no last line feed, or a lone CR
  return text;
}

std::string ListingOf(const Analysis& a) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const Line& line : a.lines) {
    if (!line.listed) continue;
    std::string hex;
    int32_t shown = 0;
    if (line.count > 0) {
      hex += kHex[(line.address >> 4) & 15];
      hex += kHex[line.address & 15];
      hex += ':';
      // At most four nibbles go on the first line. A count of zero or less adds neither address
      // nor nibbles.
      for (; shown < line.count && shown < 4; ++shown) {
        hex += kHex[a.nibbles[line.first_nibble + shown].value & 15];
        hex += ' ';
      }
    }
    // The prefix is at most 3 + 4 * 2 = 11 characters, so padding to 12 leaves at least one space
    // before the text. Two nibbles at address 5 take 7 characters and get 5 spaces.
    out += hex + std::string(12 - hex.size(), ' ');
    out += a.TextOf(line.text);
    out += '\n';
    // Continuation lines start with three spaces in place of the address. Six nibbles show four on
    // the first line and two on the next.
    while (shown < line.count) {
      out += "   ";
      for (int k = 0; k < 4 && shown < line.count; ++k, ++shown) {
        out += kHex[a.nibbles[line.first_nibble + shown].value & 15];
        out += ' ';
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace nibl::test
