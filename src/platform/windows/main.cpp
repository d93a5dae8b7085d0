// tavrolinde-desktop.exe: the Windows backend handed to the shell.
#include "core/shell/shell.hpp"
#include "platform/windows/win32.hpp"
#include "platform/windows/windows_platform.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  tavrolinde::platform::windows::WindowsPlatform platform;
  return tavrolinde::shell::run_shell(platform);
}
