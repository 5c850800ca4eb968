// The platform layer on Windows. Names travel through nibl as UTF-8 and
// reach the system as UTF-16; errors that have an errno counterpart read
// exactly as on Linux.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace nibl {
namespace {

// A Windows error with no errno counterpart travels as this plus its code,
// so that SystemMessage can still give the system's own text.
constexpr int kWindowsError = 0x10000;

// The wide form of a UTF-8 name, as it came.
std::wstring WideName(const std::string& name) {
  std::wstring wide;
  if (name.empty()) return wide;
  int size = ::MultiByteToWideChar(CP_UTF8, 0, name.data(),
                                   static_cast<int>(name.size()), nullptr, 0);
  wide.resize(static_cast<size_t>(size));
  ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                        wide.data(), size);
  return wide;
}

// The full path that the system makes of a name: the current directory put
// in front, trailing dots and spaces dropped, and \\.\NAME for a name it
// takes for a device. Empty when it cannot.
std::wstring FullPath(const std::wstring& wide) {
  DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  full.resize(length);
  return full;
}

// A name in the device namespace (\\.\pipe\name) or the literal one
// (\\?\C:\name), which the system takes as it stands.
bool IsNamespaceName(const std::wstring& wide) {
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  return wide.size() >= 4 && separator(wide[0]) && separator(wide[1]) &&
         (wide[2] == L'.' || wide[2] == L'?') && separator(wide[3]);
}

// The name as nibl gives it to the system. A long name gets the prefix that
// lifts the old limit of 260 characters, which needs the full path.
std::wstring SystemName(const std::string& name) {
  std::wstring wide = WideName(name);
  if (wide.size() < MAX_PATH - 12 || IsNamespaceName(wide)) return wide;
  std::wstring full = FullPath(wide);
  if (full.empty()) return wide;
  // A device name stays one, as it does in a short name.
  if (full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool StartsWithNoCase(const std::wstring& text, size_t at,
                      const wchar_t* prefix) {
  int length = static_cast<int>(std::wcslen(prefix));
  return text.size() >= at + static_cast<size_t>(length) &&
         ::CompareStringOrdinal(text.c_str() + at, length, prefix, length,
                                TRUE) == CSTR_EQUAL;
}

std::string Utf8(const wchar_t* wide) {
  int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr,
                        nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

bool IsDirectory(const std::wstring& name) {
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOnlyFile(const std::wstring& name) {
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The errno that a Windows error stands for, as Linux would report the same
// failure. Access to a directory that a file was wanted at is "Is a
// directory" there, so `name` is looked at for that.
int ErrorNumber(DWORD error, const std::wstring& name) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_CURRENT_DIRECTORY:
      return IsDirectory(name) ? EISDIR : EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return EIO;
    default:
      // A sharing violation, say: nothing on Linux is like it, and the
      // system's own words tell what to do about it.
      return kWindowsError + static_cast<int>(error);
  }
}

// The C library's texts on Windows differ from one runtime to the next
// ("Not enough space" for ENOMEM); these are the texts Linux prints.
struct ErrorText {
  int error;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {ESRCH, "No such process"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Numerical result out of range"},
    {EDEADLK, "Resource deadlock avoided"},
    {ENAMETOOLONG, "File name too long"},
    {ENOLCK, "No locks available"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
};

// The temporary output file, while it exists. The console handler runs on
// a thread of its own; the lock makes it see the file or its absence, never
// a half-made state.
SRWLOCK temporary_lock = SRWLOCK_INIT;
std::wstring temporary_name;

void SetTemporary(const std::wstring& name) {
  ::AcquireSRWLockExclusive(&temporary_lock);
  temporary_name = name;
  ::ReleaseSRWLockExclusive(&temporary_lock);
}

// Ctrl+C, Ctrl+Break or a console closed while an output file is written
// must not leave the temporary file behind. The lock is never given back,
// so no other output file starts before the process ends; it ends as
// Windows ends a program at Ctrl+C, with STATUS_CONTROL_C_EXIT.
BOOL WINAPI OnConsoleEvent(DWORD) {
  ::AcquireSRWLockExclusive(&temporary_lock);
  // The file is shared for deletion, so it goes even while it is open.
  if (!temporary_name.empty()) ::DeleteFileW(temporary_name.c_str());
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// A temporary name beside the output: ".nibl-" and six characters, as on
// POSIX. A collision only costs another try, since the file is created
// exclusively.
std::string TemporaryName(const std::string& directory, unsigned attempt) {
  static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static unsigned counter = 0;
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  unsigned long long seed =
      static_cast<unsigned long long>(now.QuadPart) ^
      (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^
      (++counter * 0x9E3779B97F4A7C15ull) ^ attempt;
  std::string name = directory + ".nibl-";
  for (int i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    name += kLetters[(seed >> 33) % 36];
  }
  return name;
}

void DropTemporary(const std::wstring& temporary) {
  ::DeleteFileW(temporary.c_str());
  SetTemporary({});
}

// A temporary file beside `name`, open to write: 0, or the errno of what
// failed.
int CreateTemporary(const std::string& name, std::FILE** file,
                    std::wstring* temporary) {
  std::string directory = name.substr(0, FileNameStart(name));
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
    *temporary = SystemName(TemporaryName(directory, attempt));
    ::AcquireSRWLockExclusive(&temporary_lock);
    // Shared for deletion, so that the console handler can remove it while
    // it is still open.
    handle = ::CreateFileW(temporary->c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = ::GetLastError();
    if (handle != INVALID_HANDLE_VALUE) temporary_name = *temporary;
    ::ReleaseSRWLockExclusive(&temporary_lock);
    if (handle == INVALID_HANDLE_VALUE &&
        (error != ERROR_FILE_EXISTS || attempt >= 100)) {
      return ErrorNumber(error, *temporary);
    }
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                             _O_WRONLY | _O_BINARY);
  *file = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
  if (*file == nullptr) {
    int error = fd < 0 ? EMFILE : errno;
    if (fd < 0) {
      ::CloseHandle(handle);
    } else {
      ::_close(fd);
    }
    DropTemporary(*temporary);
    return error;
  }
  return 0;
}

// The complete temporary file moved over `target`: 0, or the errno of a
// move that failed, the temporary file then removed.
int MoveTemporary(const std::wstring& temporary, const std::wstring& target) {
  // Over an existing file too: a second run replaces the first one's
  // output, and a reader sees the old file or the new one, whole. A
  // read-only file is the user's "leave this alone"; Windows refuses to
  // replace it, and so does nibl wherever the file system would not.
  if (IsReadOnlyFile(target)) {
    DropTemporary(temporary);
    return EACCES;
  }
  if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    int error = ErrorNumber(::GetLastError(), target);
    DropTemporary(temporary);
    return error;
  }
  SetTemporary({});
  return 0;
}

}  // namespace

size_t FileNameStart(std::string_view name) {
  // "C:prog.asm" names prog.asm in the current directory of drive C.
  size_t start = 0;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') ||
       (name[0] >= 'a' && name[0] <= 'z'))) {
    start = 2;
  }
  size_t separator = name.find_last_of("\\/");
  if (separator != std::string_view::npos && separator + 1 > start) {
    start = separator + 1;
  }
  return start;
}

char** ProgramArguments(int argc, char** argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // Should the two parsers ever disagree, the C runtime's reading stands.
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) ::LocalFree(wide);
    return argv;
  }
  for (int i = 0; i < count; ++i) {
    texts.push_back(Utf8(wide[i]));
    // An argument in ASCII must come out the same from both; any other is
    // in the ANSI code page in argv, with "?" for what it cannot hold.
    bool ascii = true;
    for (const wchar_t* c = wide[i]; *c != L'\0'; ++c) ascii &= *c < 0x80;
    if (ascii && texts.back() != argv[i]) {
      ::LocalFree(wide);
      texts.clear();
      return argv;
    }
  }
  ::LocalFree(wide);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers.data();
}

const char* SystemMessage(int error) {
  if (error < kWindowsError) {
    for (const ErrorText& entry : kErrorTexts) {
      if (entry.error == error) return entry.text;
    }
    return std::strerror(error);
  }
  static char text[512];
  DWORD code = static_cast<DWORD>(error - kWindowsError);
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, text, sizeof text, nullptr);
  // The system's sentences end in a period and a line end; nibl's reasons
  // end in neither.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  if (length == 0) {
    std::snprintf(text, sizeof text, "Windows error %lu", code);
  } else {
    text[length] = '\0';
  }
  return text;
}

void PrepareProcess() {
  // The listing and the messages follow the console's convention, CR LF,
  // even when the runtime was told to start streams in binary.
  for (std::FILE* stream : {stdout, stderr}) {
    // A program started without standard streams has no descriptor here.
    if (::_fileno(stream) >= 0) ::_setmode(::_fileno(stream), _O_TEXT);
  }
  // A drive with no medium is an error to report, not a dialog box that
  // holds the run.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A Ctrl+C that the caller ignores stays ignored: Windows then does not
  // call the handler for it.
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::FILE* OpenSource(const char* name, bool* regular, int* error) {
  std::wstring wide = SystemName(name);
  // An editor that holds the source open must not keep nibl from reading
  // it, as it would not on POSIX.
  HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // CON in a process that has no console: Linux says the same of
    // /dev/tty without a terminal.
    *error = code == ERROR_INVALID_HANDLE ? ENXIO : ErrorNumber(code, wide);
    return nullptr;
  }
  *regular = ::GetFileType(handle) == FILE_TYPE_DISK;
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                             _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    *error = EMFILE;
    ::CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, "rb");
  if (file == nullptr) {
    *error = errno;
    ::_close(fd);
  }
  return file;
}

OutputKind OutputNameKind(const std::string& name) {
  std::wstring wide = WideName(name);
  if (IsNamespaceName(wide)) {
    // A pipe or a mailslot can be a source, but never a file to write.
    if (StartsWithNoCase(wide, 4, L"pipe\\") ||
        StartsWithNoCase(wide, 4, L"mailslot\\")) {
      return OutputKind::kDevice;
    }
  } else if (IsNamespaceName(FullPath(wide))) {
    // The system's own answer, \\.\NUL, not a list of names: which ones
    // it reserves (nul.dmp, COM1.fxp, "con .dmp") has changed from one
    // version to the next.
    return OutputKind::kDevice;
  }
  // A colon after the drive starts a stream name: "ab:c.dmp" is the stream
  // c.dmp of the file ab. At index 1 the system reads any character before
  // it as a drive.
  size_t component = FileNameStart(name);
  if (name.find(':', component > 2 ? component : 2) != std::string::npos) {
    return OutputKind::kStream;
  }
  // A name may be the short name that Windows gave another file, as
  // PROGRA~1.DMP can be "programme notes.dmp"; its directory entry tells
  // the file's own name. A name with a wildcard in it names no file.
  std::wstring spelt = WideName(name.substr(component));
  if (spelt.find_first_of(L"*?<>\"") == std::wstring::npos) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW(SystemName(name).c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      ::FindClose(find);
      if (::CompareStringOrdinal(entry.cFileName, -1, spelt.c_str(), -1,
                                 TRUE) != CSTR_EQUAL) {
        return OutputKind::kShortName;
      }
    }
  }
  return OutputKind::kFile;
}

bool SameFile(const std::string& a, const char* b) {
  auto identity = [](const std::string& name,
                     BY_HANDLE_FILE_INFORMATION* info) {
    // No access is asked for: the file's identity needs none, and a
    // directory opens too.
    HANDLE handle = ::CreateFileW(
        SystemName(name).c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = ::GetFileInformationByHandle(handle, info) != 0;
    ::CloseHandle(handle);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (identity(a, &ia) && identity(b, &ib)) {
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
  }
  return a == b;
}

int WriteOutputFile(const std::string& name, int (*writer)(std::FILE*)) {
  std::FILE* file = nullptr;
  std::wstring temporary;
  if (int error = CreateTemporary(name, &file, &temporary)) return error;
  int written = writer(file);
  if (std::fclose(file) != 0) written = 0;
  if (!written) {
    DropTemporary(temporary);
    return -1;
  }
  return MoveTemporary(temporary, SystemName(name));
}

int RewriteFile(const std::string& name, std::string_view bytes) {
  // The file that the name leads to, through every link, by its full long
  // name: its own directory takes the temporary file, and a short name
  // reaches the file that it stands for. No access is asked for, so that
  // a file that another program holds open still tells its name.
  std::wstring wide = SystemName(name);
  HANDLE handle = ::CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return ErrorNumber(::GetLastError(), wide);
  }
  BY_HANDLE_FILE_INFORMATION info;
  std::wstring final_name(MAX_PATH, L'\0');
  bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  DWORD length = 0;
  if (known) {
    length = ::GetFinalPathNameByHandleW(
        handle, final_name.data(), static_cast<DWORD>(final_name.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= final_name.size()) {
      final_name.resize(length);
      length = ::GetFinalPathNameByHandleW(
          handle, final_name.data(), static_cast<DWORD>(final_name.size()),
          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
  }
  DWORD error = ::GetLastError();
  bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  ::CloseHandle(handle);
  if (!known || length == 0 || length >= final_name.size()) {
    return ErrorNumber(error, wide);
  }
  final_name.resize(length);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  if (!disk) return EINVAL;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;

  std::string target = Utf8(final_name.c_str());
  std::FILE* file = nullptr;
  std::wstring temporary;
  if (int failed = CreateTemporary(target, &file, &temporary)) return failed;
  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) ==
                     bytes.size() &&
                 std::fflush(file) == 0 && ::_commit(::_fileno(file)) == 0;
  int failure = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    failure = errno;
  }
  if (!written) {
    DropTemporary(temporary);
    return failure != 0 ? failure : EIO;
  }
  // What Windows keeps of a file's mode: hidden, system, left out of the
  // index. The read-only bit was refused above, and the archive bit is the
  // new file's own: it has changed since any backup.
  DWORD kept = info.dwFileAttributes &
               (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  DWORD own = ::GetFileAttributesW(temporary.c_str());
  if (kept != 0 && own != INVALID_FILE_ATTRIBUTES) {
    ::SetFileAttributesW(temporary.c_str(), own | kept);
  }
  return MoveTemporary(temporary, final_name);
}

int64_t OpenFileSize(std::FILE* file) {
  HANDLE handle =
      reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
  LARGE_INTEGER size;
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK ||
      !::GetFileSizeEx(handle, &size)) {
    return -1;
  }
  return static_cast<int64_t>(size.QuadPart);
}

void RemoveStaleOutput(const std::string& name, const char* source) {
  std::wstring wide = SystemName(name);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A directory stays, and so does a link to one. A read-only file stays
  // too: Windows reads the attribute as "do not delete".
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) !=
      0) {
    return;
  }
  if (SameFile(name, source)) return;
  ::DeleteFileW(wide.c_str());
}

// Large pages on Windows need a privilege that nibl does not ask for: the
// label table stays on ordinary pages.
void AdviseLargePages(void*, size_t) {}

void PrepareProtocolStreams() {
  // The protocol's headers end in CR LF, and a document's bytes are its
  // own: the runtime must not add or drop a CR on either stream.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

long ReadStandardInput(char* buffer, size_t size) {
  // A pipe gives what its writer has sent so far; a closed one is the end.
  unsigned int chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
  int got = ::_read(0, buffer, chunk);
  return got < 0 ? -1 : got;
}

std::string ProgramPath() {
  // The buffer grows until the whole path fits: a path may be longer than
  // MAX_PATH, and the call then only says that it was cut.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD got = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return {};
    if (got < path.size()) {
      path.resize(got);
      return Utf8(path.c_str());
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace nibl
