// A program that imports version.dll, a system DLL that is no Known DLL: the import check must
// refuse it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  DWORD ignored = 0;
  return static_cast<int>(GetFileVersionInfoSizeW(L"kernel32.dll", &ignored) == 0);
}
