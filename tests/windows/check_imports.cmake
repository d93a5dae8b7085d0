cmake_minimum_required(VERSION 3.25)
# Fails when the executable imports (statically or delay-loaded) a DLL that is neither a Known
# DLL nor an API set. Windows maps those two kinds from the system alone; any other DLL named
# in the import table is searched for in the application folder first, so a copy planted beside
# the executable (a Downloads folder) would be loaded instead. Other system DLLs are loaded at
# run time from the system folder only (src/backend/windows/system_function.hpp).
execute_process(COMMAND x86_64-w64-mingw32-objdump -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${EXE}")
endif()
# The Known DLLs Windows lists under HKLM\System\CurrentControlSet\Control\Session Manager\
# KnownDLLs (Windows 10 and 11; the list Microsoft documents in its DLL search-order pages),
# and ntdll.dll, which every process has mapped before any import is resolved.
set(known_dlls advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll
    gdi32.dll gdiplus.dll imagehlp.dll imm32.dll kernel32.dll msctf.dll msvcrt.dll
    normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll
    shcore.dll shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll ntdll.dll)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  if(dll IN_LIST known_dlls)
    message(STATUS "imports ${dll} (Known DLL)")
  elseif(dll MATCHES "^(api|ext)-ms-win-[a-z0-9-]+-l[0-9]+-[0-9]+-[0-9]+\\.dll$")
    message(STATUS "imports ${dll} (API set)")
  else()
    # Windows would look for it beside the executable first.
    message(SEND_ERROR "not a Known DLL or API set: ${dll}")
  endif()
endforeach()
