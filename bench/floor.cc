// The I/O floor of a two-pass tool with a listing: reads the source twice in
// large blocks, finds every line end, and in the second pass writes each line
// behind twelve spaces to standard output. nibl cannot do less than this;
// run.py times it beside nibl on the same sources.
//
//   floor SOURCE > LISTING
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kColumn = 12;

char in[kBlock];
char out[kBlock];
size_t out_used = 0;

bool Put(const char* text, size_t size) {
  if (size > sizeof out - out_used) {
    if (std::fwrite(out, 1, out_used, stdout) != out_used) return false;
    out_used = 0;
  }
  if (size > sizeof out) return std::fwrite(text, 1, size, stdout) == size;
  std::memcpy(out + out_used, text, size);
  out_used += size;
  return true;
}

// One pass; the second writes the listing. Returns the number of lines,
// or -1 when the file cannot be read or the listing written.
long Pass(const char* name, bool list) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return -1;
  static const char kSpaces[kColumn + 1] = "            ";
  long lines = 0;
  bool line_start = true;
  size_t n;
  while ((n = std::fread(in, 1, sizeof in, file)) > 0) {
    const char* at = in;
    const char* end = in + n;
    while (at < end) {
      const void* lf = std::memchr(at, '\n', end - at);
      const char* stop = lf ? static_cast<const char*>(lf) + 1 : end;
      if (list) {
        if (line_start && !Put(kSpaces, kColumn)) return -1;
        if (!Put(at, stop - at)) return -1;
      }
      line_start = lf != nullptr;
      lines += lf != nullptr;
      at = stop;
    }
  }
  bool failed = std::ferror(file);
  std::fclose(file);
  return failed ? -1 : lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: floor SOURCE > LISTING\n", stderr);
    return 2;
  }
  if (Pass(argv[1], false) < 0 || Pass(argv[1], true) < 0) return 1;
  if (std::fwrite(out, 1, out_used, stdout) != out_used) return 1;
  return std::fflush(stdout) == 0 ? 0 : 1;
}
