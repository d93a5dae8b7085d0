#include "backend/windows/dll_search.hpp"

#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {

void restrict_dll_search() {
  // Takes the current folder out of the classic search order too, for the loads that do not
  // follow the default directories below (and for systems without them).
  SetDllDirectoryW(L"");
  // Windows 8 and later, and Windows 7 with the update that added it: looked up, as kernel32
  // may not export it.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto set_default =
      kernel32 ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
                     reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")))
               : nullptr;
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace tavrolinde::backend::windows
