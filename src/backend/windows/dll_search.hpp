#pragma once

// Where this process looks for a DLL that is loaded by name.

namespace tavrolinde::backend::windows {

// Limits the search for DLLs loaded by name, by this program or by any system library on its
// behalf, to the system folder: neither the application folder (a Downloads folder, say, where
// someone may have put a DLL of a system name) nor the current folder is searched. DLLs loaded
// by full path (WebView2Loader.dll beside the executable, the runtime's DLL) are not affected.
// Called first in wWinMain, before anything is loaded at run time; main thread only.
void restrict_dll_search();

}  // namespace tavrolinde::backend::windows
