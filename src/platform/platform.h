// Everything that differs from one system to another: file names, opening
// the source, writing and removing output files, the system's error texts
// and interrupts. Only the programs' front ends (nibl's command line,
// nibl-lsp and nibl-format) and BaseName use it, and the label table its
// one hint about memory.
#ifndef NIBL_PLATFORM_PLATFORM_H_
#define NIBL_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace nibl {

// Where the last component of a path begins.
size_t FileNameStart(std::string_view name);

// The arguments as the rest of nibl takes them: on POSIX the bytes as they
// came; on Windows the UTF-8 form of the wide command line, so that a name
// outside the ANSI code page still reaches the file.
char** ProgramArguments(int argc, char** argv);

// The system's text for an error number that this module or the C library
// gave. An errno value reads the same on every system nibl runs on; on
// Windows, an error that has no errno counterpart gives Windows's own text.
const char* SystemMessage(int error);

// Makes the process ready for a run: a closed pipe or a file-size limit is
// a failed write, an interrupt (on Windows, a console event) while an
// output file is written leaves no temporary file behind, and the listing
// and messages end their lines as the system's console does.
void PrepareProcess();

// Opens the source for reading, in binary: the reader itself drops the CR
// of a CR LF. `regular` tells whether it can be opened and read again.
// Null, with `error` set, when it cannot be opened.
std::FILE* OpenSource(const char* name, bool* regular, int* error);

// What an output name reaches, where the system reads more into a name
// than the file it spells: on Windows a device ("nul.dmp", "COM1.fxp"), a
// stream of another file ("ab:c.dmp") or another file through its short
// name. On POSIX every name is a file.
enum class OutputKind { kFile, kDevice, kStream, kShortName };
OutputKind OutputNameKind(const std::string& name);

// True when the two names are one file: the same file when both exist,
// through any link, and the same name otherwise.
bool SameFile(const std::string& a, const char* b);

// Writes an output file whole or not at all: into a temporary file in the
// same directory, renamed over the name only when every write succeeded.
// Returns 0 on success, -1 when the writer failed, or the errno of a create
// or rename that failed.
int WriteOutputFile(const std::string& name, int (*writer)(std::FILE*));

// Writes new bytes over an existing file whole or not at all, as
// WriteOutputFile writes an output, and flushed to the disk before the
// rename, since the file is a source that no run can make again. The file
// keeps its mode (on Windows, its attributes), and on POSIX its owner and
// group where the user may give them. A symbolic link stays a
// link: the file that it leads to is the one rewritten, beside itself. A
// file that may not be written is refused, as opening it to write would
// be, though a rename would get past that. Returns 0, or the errno of what
// failed; the file is then as it was.
int RewriteFile(const std::string& name, std::string_view bytes);

// The size in bytes of an open regular file, or -1 where it cannot be told.
int64_t OpenFileSize(std::FILE* file);

// Removes the output file left by an earlier run: only a file or a link,
// never a directory, and never the file `source` names.
void RemoveStaleOutput(const std::string& name, const char* source);

// A hint that a large block of memory, aligned to and a whole number of
// LARGE_PAGE bytes, is read at random: where the system can, it backs the
// block with large pages, whose addresses the processor keeps at hand where
// those of small pages would overflow it. Nothing happens where it cannot.
inline constexpr size_t LARGE_PAGE = 2 * 1024 * 1024;
void AdviseLargePages(void* start, size_t size);

// For a program that speaks a protocol over its standard streams, as the
// language server does: standard input and output carry bytes untouched
// (no CR LF translation), and a reader that went away is a failed write,
// not the end of the process.
void PrepareProtocolStreams();

// Reads what standard input has, at least one byte and at most `size`,
// waiting only until some arrive: the number read, 0 at the end of the
// input, or -1 when reading failed.
long ReadStandardInput(char* buffer, size_t size);

// The running program's own file, as a full path in UTF-8 (on Windows
// with its drive and backslashes), so that a program finds the files
// installed beside it; empty when the system does not say.
std::string ProgramPath();

}  // namespace nibl

#endif  // NIBL_PLATFORM_PLATFORM_H_
