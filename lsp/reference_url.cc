#include "lsp/reference_url.h"

#include <filesystem>
#include <system_error>

namespace nibl::lsp {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 throughout; std::filesystem reads a char8_t string as
// UTF-8 on every system, where a plain one would be taken in Windows's
// code page.
fs::path PathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string TextOf(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path with forward slashes where the system's separator is another.
// Not the generic form, which folds the two slashes of a share into one.
std::string Slashed(std::string text) {
  if (fs::path::preferred_separator != '/') {
    for (char& c : text) {
      if (c == static_cast<char>(fs::path::preferred_separator)) c = '/';
    }
  }
  return text;
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// What a URL's path may hold as it is: the unreserved characters, the
// sub-delimiters, ':', '@' and the '/' between segments.
bool Plain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

std::string FileUrl(const std::string& path) {
  std::string generic = Slashed(path);
  // A path in Windows's long form names the same file without it.
  if (generic.rfind("//?/UNC/", 0) == 0) {
    generic = "//" + generic.substr(8);
  } else if (generic.rfind("//?/", 0) == 0) {
    generic = generic.substr(4);
  }
  std::string url = "file://";
  if (generic.rfind("//", 0) == 0) {
    generic = generic.substr(2);  // the share's server is the host
  } else if (generic.empty() || generic[0] != '/') {
    url += '/';  // a drive: file:///C:/...
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : generic) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (Plain(byte)) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 15];
    }
  }
  return url;
}

std::string ReferenceUrl(const std::string& program_path) {
  if (program_path.empty()) return {};
  fs::path dir = PathOf(program_path).parent_path();
  fs::path beside = dir / "errors.html";
  if (IsFile(beside)) return FileUrl(TextOf(beside));
  fs::path installed = dir.parent_path() / "share" / "doc" / "nibl" / "errors.html";
  if (IsFile(installed)) return FileUrl(TextOf(installed));
  return {};
}

}  // namespace nibl::lsp
