// What std::terminate runs in this program. The C++ runtime's own handler names the exception's
// type through its demangler, which alone is about 46 KB of the executable; this one writes what
// the exception says, when it is a std::exception, and ends the process as main.cpp's terminate
// hook does. Being defined here, the runtime's version is never linked in.

#include <cstdio>
#include <exception>

#include "backend/windows/win32.hpp"

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  static bool terminating = false;
  if (!terminating) {
    terminating = true;
    if (const std::exception_ptr current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "terminate called after an exception: %s\n", error.what());
      } catch (...) {
        std::fputs("terminate called after an exception\n", stderr);
      }
    } else {
      std::fputs("terminate called without an active exception\n", stderr);
    }
    std::fflush(stderr);
  }
  // 3 is the code abort ends with.
  TerminateProcess(GetCurrentProcess(), 3);
}

}  // namespace __gnu_cxx
