// Preloaded into nibl by the test of a run that gets no memory for its
// image: every malloc of the size that NIBL_TEST_FAIL_MALLOC gives fails,
// as if memory had run out, and every other one goes to the C library.
// nibl links its C++ runtime in, so its operator new cannot be replaced from
// outside; but that operator takes its memory from malloc, which a preloaded
// library can replace.
#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

bool resolving = false;

}  // namespace

extern "C" void* malloc(std::size_t size) {
  using Malloc = void* (*)(std::size_t);
  static Malloc real = nullptr;
  static std::size_t failing = 0;
  if (real == nullptr) {
    // Nothing on this machine's C library allocates within the lookup; if
    // one did, it would get no memory rather than come back here forever.
    if (resolving) return nullptr;
    resolving = true;
    real = reinterpret_cast<Malloc>(::dlsym(RTLD_NEXT, "malloc"));
    if (const char* value = std::getenv("NIBL_TEST_FAIL_MALLOC")) {
      failing = static_cast<std::size_t>(std::strtoul(value, nullptr, 10));
    }
    resolving = false;
  }
  if (failing != 0 && size == failing) {
    errno = ENOMEM;
    return nullptr;
  }
  return real(size);
}
