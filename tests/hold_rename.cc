// Preloaded into nibl by the interrupt test. The rename that would put a
// finished temporary output file in place first tells the test, through one
// pipe, that the file exists, then waits until the test closes the other
// pipe, which it does once its signal is on the way: the signal meets the
// temporary file every time, with no race against the run.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

int Descriptor(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? -1 : std::atoi(value);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real =
      reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  int ready = Descriptor("NIBL_TEST_READY_FD");
  int go = Descriptor("NIBL_TEST_GO_FD");
  if (ready >= 0 && go >= 0) {
    char byte = 'r';
    if (::write(ready, &byte, 1) == 1) {
      while (::read(go, &byte, 1) < 0 && errno == EINTR) {
      }
    }
  }
  return real(from, to);
}
