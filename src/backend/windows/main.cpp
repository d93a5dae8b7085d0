// tavrolinde-desktop.exe: the Windows backend handed to the shell.
#include <cstdio>
#include <utility>

#include "backend/windows/dll_search.hpp"
#include "backend/windows/win32.hpp"
#include "backend/windows/windows_platform.hpp"
#include "core/shell/shell.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  tavrolinde::backend::windows::restrict_dll_search();
  tavrolinde::backend::windows::WindowsPlatform platform;
  tavrolinde::shell::ProcessHooks hooks;
  // An abnormal end without the C runtime's abort, which in a GUI program may put up a
  // message box of its own after the message is written. 3 is the code abort ends with.
  hooks.terminate = [] {
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  };
  return tavrolinde::shell::run_shell(platform, std::move(hooks));
}
