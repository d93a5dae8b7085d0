// Test helper run under Wine: stands in for a process that goes on using a program's files for
// a while, as the web view's processes do after the program has quit.
//   linger.exe <milliseconds> [--hold <file>] [anything...]
// Sleeps that long, then exits with 0; with --hold it keeps the file open meanwhile, shared for
// reading only, so it cannot be deleted. The other arguments only stand on its command line.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const DWORD milliseconds = std::wcstoul(argv[1], nullptr, 10);
  HANDLE held = INVALID_HANDLE_VALUE;
  if (argc >= 4 && std::wstring(argv[2]) == L"--hold") {
    held = CreateFileW(argv[3], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 3;
  }
  Sleep(milliseconds);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
