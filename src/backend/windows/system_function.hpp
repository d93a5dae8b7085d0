#pragma once

// Run-time lookup of functions that only some Windows versions export.

#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {

// The export `name` of the system library `module`, or null when the library or the export is
// absent. A library that is not loaded yet is loaded from the system folder only, so a file of
// the same name beside the executable is never picked up.
template <class Fn>
Fn system_function(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return handle ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name)))
                : nullptr;
}

}  // namespace tavrolinde::backend::windows
