// The web page's way into the core: a small C interface over
// AssembleInMemory. Texts go both ways as a pointer and a length, since a
// source may hold NUL bytes and they reach the listing. Every result lives
// in this module until the next run, so the page reads them in place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "assembler/assembler.h"
#include "disasm/disasm.h"
#include "driver/driver.h"
#include "object/image_files.h"
#include "object/object.h"
#include "service/analysis.h"
#include "web/service_json.h"

namespace {

// The page reads the records straight from memory, three int32 apiece.
static_assert(std::is_standard_layout_v<nibl::LineError> &&
              sizeof(nibl::LineError) == 3 * sizeof(int32_t));
static_assert(std::is_standard_layout_v<nibl::ListedLine> &&
              sizeof(nibl::ListedLine) == 3 * sizeof(int32_t));

struct WebState {
  std::vector<char> input;
  // The last run, watched by the language service: its assembly is what
  // the command line would print and write.
  nibl::Analysis analysis;
  nibl::Assembly& run = analysis.assembly;
  std::string analysis_json;
  std::vector<char> question;
  std::string answer;
  std::string base_name;
  // The last file read back: its source, or why it was refused.
  std::string read_back;
};

WebState web;

// The order of the texts for nibl_text and nibl_text_length.
enum Text { kListing, kMessages, kDump, kSimulator, kBaseName, kReadBack };

const std::string* TextOf(int which) {
  switch (which) {
    case kListing:
      return &web.run.listing;
    case kMessages:
      return &web.run.messages;
    case kDump:
      return &web.run.dump;
    case kSimulator:
      return &web.run.simulator;
    case kBaseName:
      return &web.base_name;
    case kReadBack:
      return &web.read_back;
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

// Room for the next run's source and its name after it, which the page
// copies in; it stays valid until the next call. Null when the two cannot
// be held: their sum may not even be a size the module can count.
char* nibl_reserve(size_t text_length, size_t name_length) {
  if (name_length > web.input.max_size() - 1 ||
      text_length > web.input.max_size() - 1 - name_length) {
    return nullptr;
  }
  web.input.resize(text_length + name_length + 1);
  return web.input.data();
}

// Assembles `length` bytes as `nibl -ds NAME` would, and returns the exit
// status the command line would end with.
int nibl_assemble(const char* text, size_t length, const char* name,
                  size_t name_length) {
  std::string source_name(name, name_length);
  web.analysis = nibl::Analyze(std::string(text, length), source_name, true);
  web.analysis_json.clear();
  web.base_name = nibl::BaseName(source_name);
  return web.run.status;
}

// Reads a file of `length` bytes named `name` (both copied in as for
// nibl_assemble) back into a source, as `nibl-dis NAME` does: 0 with the
// source it prints as the text kReadBack, or the reason it gives after
// the file's name, with 1 for bytes that begin as a dump or simulator file
// (BeginsAsImageFile) and 2 for any others, which the page may open as a
// source instead. The last run, which the page's questions are asked of,
// stays as it was.
int nibl_read_back(const char* bytes, size_t length, const char* name,
                   size_t name_length) {
  std::string_view file(bytes, length);
  nibl::ImageRead read = nibl::ReadImageFile(file);
  if (!read.ok) {
    web.read_back = std::move(read.error);
    return nibl::BeginsAsImageFile(file) ? 1 : 2;
  }
  std::string source =
      nibl::Disassemble(read.image, std::string_view(name, name_length), read.kind);
  if (!nibl::AssemblesTo(source, read.image)) {
    web.read_back =
        "Unknown error: the source read back would not assemble to the same "
        "image; please report it with the file";
    return 1;
  }
  web.read_back = std::move(source);
  return 0;
}

const char* nibl_text(int which) {
  const std::string* text = TextOf(which);
  return text != nullptr ? text->data() : nullptr;
}

size_t nibl_text_length(int which) {
  const std::string* text = TextOf(which);
  return text != nullptr ? text->size() : 0;
}

// The line errors as {pass, line, code}.
const nibl::LineError* nibl_errors() { return web.run.errors.data(); }
size_t nibl_error_count() { return web.run.errors.size(); }

// Pass 2's listed lines as {line, address, count}.
const nibl::ListedLine* nibl_listed() { return web.run.listed.data(); }
size_t nibl_listed_count() { return web.run.listed.size(); }

// The last run's 96 nibbles, one a byte.
// Pass 2's image, for the map; pass 1's when that pass failed, which the
// page does not show.
const uint8_t* nibl_image() { return web.analysis.image.data(); }

const char* nibl_error_message(int code) { return nibl::ErrorMessage(code); }

// The language service's analysis of the last run, as JSON (service_json.h).
const char* nibl_analysis() {
  if (web.analysis_json.empty()) web.analysis_json = nibl::AnalysisJson(web.analysis);
  return web.analysis_json.data();
}
size_t nibl_analysis_length() {
  nibl_analysis();
  return web.analysis_json.size();
}

// Room for a question and its argument, which the page copies in; valid
// until the next call. Null when they cannot be held.
char* nibl_reserve_question(size_t length) {
  if (length > web.question.max_size() - 1) return nullptr;
  web.question.resize(length + 1);
  return web.question.data();
}

// One question about the last run's document, answered as JSON; the
// answer stays until the next question.
const char* nibl_query(const char* query, size_t query_length, uint32_t offset,
                       const char* argument, size_t argument_length) {
  web.answer = nibl::QueryJson(web.analysis, std::string_view(query, query_length),
                               offset, std::string_view(argument, argument_length));
  return web.answer.data();
}
size_t nibl_query_length() { return web.answer.size(); }

}  // extern "C"
