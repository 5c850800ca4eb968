// nibl-format: lays Tetrabit sources out from the command line, with the
// same analysis and layout that the language server formats a document
// with. It prints one file's new text, rewrites files in place, or names
// the files that would change.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "service/analysis.h"
#include "service/format.h"

namespace {

constexpr char kUsage[] =
    "usage: nibl-format [--tabs] [--tab-size=N] FILE\n"
    "       nibl-format -i [--tabs] [--tab-size=N] FILE...\n"
    "       nibl-format --check [--tabs] [--tab-size=N] FILE...\n";

constexpr char kHelp[] =
    "Lays Tetrabit sources out as nibl's examples are: labels at the start\n"
    "of the line, mnemonics at column 8, operands at 16, comments at 32.\n"
    "Only blanks change; what assembles stays the same.\n"
    "\n"
    "  FILE            print FILE laid out; - is standard input\n"
    "  -i              rewrite each FILE that changes, in place\n"
    "  --check         name each FILE that would change; status 1 if any\n"
    "  --tabs          lay blanks out as tabs, then spaces (default: spaces)\n"
    "  --tab-size=N    columns from one tab stop to the next, 1 to 32\n"
    "                  (default 8)\n"
    "  --help          print this help\n"
    "  --version       print the version\n";

// Wide enough for any editor's setting; a comment alone is laid out in the
// column its tabs reach, so a size without a bound could make one tab of
// the source millions of blanks.
constexpr uint32_t kLargestTabSize = 32;

// The analysis counts offsets in 32 bits, and takes a text one byte short
// of what they hold.
constexpr uint64_t kLargestText = std::numeric_limits<uint32_t>::max() - 1;

enum class Mode { kPrint, kInPlace, kCheck };

struct Options {
  Mode mode = Mode::kPrint;
  nibl::FormatOptions format;
  std::vector<const char*> files;
};

// What became of the command line: run, or end at once with this status.
enum class Parsed { kRun, kDone, kUsage };

int Usage(const char* problem, const char* what = "") {
  std::fprintf(stderr, "nibl-format: %s%s\n%s", problem, what, kUsage);
  return 1;
}

Parsed ParseArguments(int argc, char** argv, Options* options, int* status) {
  bool in_place = false;
  bool check = false;
  bool files_only = false;
  *status = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (files_only || arg == "-" || arg.empty() || arg[0] != '-') {
      options->files.push_back(argv[i]);
    } else if (arg == "--") {
      files_only = true;
    } else if (arg == "-i") {
      in_place = true;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--tabs") {
      options->format.insert_spaces = false;
    } else if (arg.rfind("--tab-size=", 0) == 0) {
      std::string digits = arg.substr(11);
      uint32_t size = 0;
      bool number = !digits.empty() && digits.size() <= 3;
      for (char c : digits) {
        number &= c >= '0' && c <= '9';
        size = size * 10 + static_cast<uint32_t>(c - '0');
      }
      if (!number || size == 0 || size > kLargestTabSize) {
        Usage(argv[i], ": the tab size is a number from 1 to 32");
        return Parsed::kUsage;
      }
      options->format.tab_size = size;
    } else if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      *status = std::fflush(stdout) == 0 ? 0 : 1;
      return Parsed::kDone;
    } else if (arg == "--version") {
      std::fputs("nibl-format " NIBL_VERSION "\n", stdout);
      *status = std::fflush(stdout) == 0 ? 0 : 1;
      return Parsed::kDone;
    } else {
      Usage("unknown option ", argv[i]);
      return Parsed::kUsage;
    }
  }
  if (in_place && check) {
    Usage("-i and --check do not go together");
    return Parsed::kUsage;
  }
  options->mode = in_place ? Mode::kInPlace : check ? Mode::kCheck : Mode::kPrint;
  if (options->files.empty()) {
    Usage("no file given");
    return Parsed::kUsage;
  }
  if (options->mode == Mode::kPrint && options->files.size() > 1) {
    Usage("one file to print; -i and --check take several");
    return Parsed::kUsage;
  }
  for (const char* file : options->files) {
    if (std::strcmp(file, "-") != 0) continue;
    if (options->mode == Mode::kInPlace) {
      Usage("-i rewrites files, not standard input");
      return Parsed::kUsage;
    }
    if (options->files.size() > 1) {
      // A second reading would find it empty, and a check of it mean
      // nothing.
      Usage("standard input is read alone");
      return Parsed::kUsage;
    }
  }
  return Parsed::kRun;
}

void Report(const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "nibl-format: %s: %s\n", name.c_str(), reason.c_str());
}

// Reads the file whole: 0, or the errno of what failed. A file the
// analysis could not take is refused before any of it is held.
int ReadAll(std::FILE* file, std::string* text) {
  int64_t size = nibl::OpenFileSize(file);
  if (size > static_cast<int64_t>(kLargestText)) return EFBIG;
  if (size > 0) text->reserve(static_cast<size_t>(size));
  static char block[64 * 1024];
  for (;;) {
    errno = 0;
    size_t n = std::fread(block, 1, sizeof block, file);
    // A file that grew as it was read, or a pipe.
    if (n > kLargestText - text->size()) return EFBIG;
    if (n > text->max_size() - text->size()) throw std::bad_alloc();
    text->append(block, n);
    if (n < sizeof block) break;
  }
  if (std::ferror(file)) return errno != 0 ? errno : EIO;
  return 0;
}

// The text with the edits made; they come in the order of the text and
// never overlap.
std::string Apply(const std::string& text,
                  const std::vector<nibl::Edit>& edits) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t at = 0;
  for (const nibl::Edit& edit : edits) {
    out.append(text, at, edit.span.begin - at);
    out += edit.text;
    at = edit.span.end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// Why a name cannot be rewritten in place, or null when it may be: names
// that the system takes for something other than a file of their own,
// and what is no regular file. It is looked at before it is opened, as a
// FIFO would hold the run until a writer came; a name that cannot be
// looked at is left to the opening, which tells why.
const char* NotRewritable(const std::string& name) {
  nibl::OutputKind kind = nibl::OutputNameKind(name);
  if (kind == nibl::OutputKind::kDevice) return "Not a regular file";
  if (kind == nibl::OutputKind::kStream) return "Is a stream of another file";
  std::error_code error;
  std::filesystem::file_type type =
      std::filesystem::status(
          std::filesystem::path(std::u8string(name.begin(), name.end())), error)
          .type();
  if (error || type == std::filesystem::file_type::regular ||
      type == std::filesystem::file_type::not_found) {
    return nullptr;
  }
  return type == std::filesystem::file_type::directory
             ? nibl::SystemMessage(EISDIR)
             : "Not a regular file";
}

// Formats one file as the mode asks: 0, or 1 when it could not be read,
// formatted or written, or would change under --check.
int FormatFile(const char* name, const Options& options) {
  bool standard_input = std::strcmp(name, "-") == 0;
  std::string shown = standard_input ? "standard input" : name;
  try {
    if (options.mode == Mode::kInPlace) {
      if (const char* reason = NotRewritable(name)) {
        Report(shown, reason);
        return 1;
      }
    }
    std::string text;
    std::FILE* file = stdin;
    bool regular = false;
    if (!standard_input) {
      int error = 0;
      file = nibl::OpenSource(name, &regular, &error);
      if (file == nullptr) {
        Report(shown, nibl::SystemMessage(error));
        return 1;
      }
      // A pipe or a device has no place to put new bytes, and its bytes,
      // once read, would be gone.
      if (options.mode == Mode::kInPlace && !regular) {
        std::fclose(file);
        Report(shown, "Not a regular file");
        return 1;
      }
    }
    int error = 0;
    try {
      error = ReadAll(file, &text);
    } catch (const std::bad_alloc&) {
      if (!standard_input) std::fclose(file);
      throw;
    }
    if (!standard_input) std::fclose(file);
    if (error != 0) {
      Report(shown, nibl::SystemMessage(error));
      return 1;
    }
    // Line errors are formatted around, but a NUL byte says that this is
    // no source at all: whatever lines of it look like statements would be
    // laid out, and the file damaged.
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
      size_t at = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
      size_t line = 1;
      for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
      Report(shown, "Not a text file: line " + std::to_string(line) +
                        " holds a NUL byte");
      return 1;
    }
    size_t size = text.size();
    nibl::Analysis analysis = nibl::Analyze(std::move(text), shown, false);
    // Then the formatter changes nothing, and saying the file is laid out
    // would be a guess.
    if (!nibl::RanToItsLines(analysis)) {
      Report(shown, nibl::SystemMessage(ENOMEM));
      return 1;
    }
    std::vector<nibl::Edit> edits = nibl::Format(
        analysis, options.format, {0, static_cast<uint32_t>(size)});
    switch (options.mode) {
      case Mode::kPrint: {
        std::string out =
            edits.empty() ? std::move(analysis.text) : Apply(analysis.text, edits);
        errno = 0;
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
            std::fflush(stdout) != 0) {
          Report("standard output", nibl::SystemMessage(errno != 0 ? errno : EIO));
          return 1;
        }
        return 0;
      }
      case Mode::kCheck: {
        if (edits.empty()) return 0;
        std::string first =
            std::to_string(analysis.LineNumberAt(edits.front().span.begin));
        Report(shown, edits.size() == 1
                          ? "Not formatted: line " + first + " would change"
                          : "Not formatted: " + std::to_string(edits.size()) +
                                " lines would change, from line " + first);
        return 1;
      }
      case Mode::kInPlace: {
        // An unchanged file is not written at all: its time and its links
        // stay as they were.
        if (edits.empty()) return 0;
        int failed = nibl::RewriteFile(name, Apply(analysis.text, edits));
        if (failed != 0) {
          Report(shown, nibl::SystemMessage(failed));
          return 1;
        }
        return 0;
      }
    }
  } catch (const std::bad_alloc&) {
    Report(shown, nibl::SystemMessage(ENOMEM));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Interrupts while a file is rewritten leave no temporary file, as in
  // nibl; then standard input and output carry the source's bytes as they
  // are, CR LF and all, on every system. Messages keep the console's line
  // ends.
  nibl::PrepareProcess();
  nibl::PrepareProtocolStreams();
  argv = nibl::ProgramArguments(argc, argv);
  Options options;
  int status = 1;
  switch (ParseArguments(argc, argv, &options, &status)) {
    case Parsed::kDone:
    case Parsed::kUsage:
      return status;
    case Parsed::kRun:
      break;
  }
  status = 0;
  for (const char* name : options.files) {
    if (FormatFile(name, options) != 0) status = 1;
  }
  return status;
}
