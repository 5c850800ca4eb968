// nibl-dis: reads a dump file or a simulator file back into a source that
// nibl assembles to the same image, and prints it or writes it whole into
// a file. The reading and the source are the library's; this is the
// command line around them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "disasm/disasm.h"
#include "object/image_files.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage =
    "Tetrabit Disassembler - ver. " NIBL_VERSION "\n"
    "Reads a dump file (.dmp) or a simulator file (.fxp) back into a source\n"
    "that nibl assembles to the same image.\n"
    "\n"
    "Usage: nibl-dis [-o source-file] image-file\n"
    "       nibl-dis --help | --version\n"
    "Options:\n"
    "        -o NAME: write the source into NAME, not to standard output\n";

struct Arguments {
  const char* input = nullptr;
  const char* output = nullptr;  // -o, or none for standard output
};

int Usage(const std::string& problem) {
  std::fprintf(stderr, "nibl-dis: %s\n%s", problem.c_str(), kUsage);
  return 1;
}

int Fail(const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "nibl-dis: %s: %s\n", name.c_str(), reason.c_str());
  return 1;
}

// At most one byte past the limit, so that a file of any size, or a
// device that never ends, is told from one that fits.
int ReadInput(const char* name, std::string* bytes) {
  bool regular = true;
  int error = 0;
  std::FILE* file = nibl::OpenSource(name, &regular, &error);
  if (file == nullptr) return error;
  char block[16 * 1024];
  errno = 0;
  while (bytes->size() <= nibl::IMAGE_FILE_LIMIT) {
    size_t want = nibl::IMAGE_FILE_LIMIT + 1 - bytes->size();
    size_t got = std::fread(block, 1, want < sizeof block ? want : sizeof block,
                            file);
    bytes->append(block, got);
    if (got == 0) break;
  }
  error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  return error;
}

// What WriteOutputText hands to the writer, which takes no argument but
// the file.
std::string_view output_text;
int output_error = 0;

int WriteText(std::FILE* file) {
  errno = 0;
  if (std::fwrite(output_text.data(), 1, output_text.size(), file) !=
          output_text.size() ||
      std::fflush(file) != 0) {
    output_error = errno != 0 ? errno : EIO;
    return 0;
  }
  return 1;
}

// Writes the source as nibl writes its outputs, whole or not at all: 0, or
// the errno of what failed (EIO for a write that failed without saying
// why).
int WriteOutputText(const std::string& name, std::string_view text) {
  output_text = text;
  output_error = 0;
  errno = 0;
  int result = nibl::WriteOutputFile(name, WriteText);
  output_text = {};
  if (result != -1) return result;
  if (output_error != 0) return output_error;
  // After a good write, a close that failed, which set errno.
  return errno != 0 ? errno : EIO;
}

int Run(const Arguments& arguments) {
  const char* input = arguments.input;
  if (arguments.output != nullptr) {
    std::string output = arguments.output;
    // As nibl checks its outputs: a name that the system takes for more
    // than a file would reach what no one asked for, and one that is the
    // input would lose the very file that was read.
    nibl::OutputKind kind = nibl::OutputNameKind(output);
    if (kind == nibl::OutputKind::kDevice) {
      return Fail(output, "Output file is a device");
    }
    if (kind == nibl::OutputKind::kStream) {
      return Fail(output, "Output file is a stream of another file");
    }
    if (nibl::SameFile(output, input)) {
      return Fail(output, "Output file is the input file");
    }
    if (kind == nibl::OutputKind::kShortName) {
      return Fail(output, "Output file is another file's short name");
    }
  }

  std::string bytes;
  if (int error = ReadInput(input, &bytes)) {
    return Fail(input, nibl::SystemMessage(error));
  }
  nibl::ImageRead read = nibl::ReadImageFile(bytes);
  if (!read.ok) return Fail(input, read.error);
  std::string source = nibl::Disassemble(read.image, input, read.kind);
  // Cheap beside reading the file: a source that does not give the image
  // back is never shown as if it did.
  if (!nibl::AssemblesTo(source, read.image)) {
    return Fail(input,
                "Unknown error: the source read back would not assemble to "
                "the same image; please report it with the file");
  }

  if (arguments.output != nullptr) {
    if (int error = WriteOutputText(arguments.output, source)) {
      return Fail(arguments.output, nibl::SystemMessage(error));
    }
    return 0;
  }
  errno = 0;
  if (std::fwrite(source.data(), 1, source.size(), stdout) != source.size() ||
      std::fflush(stdout) != 0) {
    return Fail("standard output", nibl::SystemMessage(errno != 0 ? errno : EIO));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  nibl::PrepareProcess();
  argv = nibl::ProgramArguments(argc, argv);
  Arguments arguments;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (options && arg == "--version") {
      std::fputs("nibl-dis " NIBL_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (options && arg.substr(0, 2) == "-o") {
      if (arg.size() > 2) {
        arguments.output = argv[i] + 2;
      } else if (i + 1 < argc) {
        arguments.output = argv[++i];
      } else {
        return Usage("-o needs the name of the source file to write");
      }
      if (*arguments.output == '\0') return Usage("-o needs a name");
    } else if (options && arg.size() > 0 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else if (arguments.input != nullptr) {
      return Usage("one image file at a time");
    } else {
      arguments.input = argv[i];
    }
  }
  if (arguments.input == nullptr) return Usage("no image file given");
  try {
    return Run(arguments);
  } catch (const std::bad_alloc&) {
    std::fputs("nibl-dis: Not enough memory\n", stderr);
    return 1;
  }
}
