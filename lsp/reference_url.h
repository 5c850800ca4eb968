// Where nibl-lsp finds the error reference, errors.html, that each
// diagnostic's code links to: beside the program, as in the Windows zip
// and the build tree, or in the documents of the installed layout,
// BIN/../share/doc/nibl.
#ifndef NIBL_LSP_REFERENCE_URL_H_
#define NIBL_LSP_REFERENCE_URL_H_

#include <string>
#include <string_view>

namespace nibl::lsp {

// The file:// URL of the page for a program at `program_path` (UTF-8, as
// ProgramPath gives it): DIR/errors.html where that file exists, else
// DIR/../share/doc/nibl/errors.html where that does; empty when neither
// does, or the path is empty.
std::string ReferenceUrl(const std::string& program_path);

// A full path as a file:// URL: forward slashes, a Windows drive after a
// third slash (file:///C:/...), a share as its host (file://host/share/...),
// and every byte that a URL's path may not hold as it is (a space, %, #,
// ?, anything outside ASCII) percent-encoded.
std::string FileUrl(const std::string& path);

}  // namespace nibl::lsp

#endif  // NIBL_LSP_REFERENCE_URL_H_
