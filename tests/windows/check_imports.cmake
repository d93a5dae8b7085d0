cmake_minimum_required(VERSION 3.25)
# Fails when the executable imports a DLL that Windows does not ship (a MinGW runtime DLL, say).
execute_process(COMMAND x86_64-w64-mingw32-objdump -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed kernel32.dll user32.dll gdi32.dll shell32.dll ole32.dll oleaut32.dll advapi32.dll
    comctl32.dll shlwapi.dll msvcrt.dll ws2_32.dll combase.dll api-ms-win-core-winrt-l1-1-0.dll
    api-ms-win-core-winrt-string-l1-1-0.dll ntdll.dll version.dll uxtheme.dll dwmapi.dll
    shcore.dll bcryptprimitives.dll bcrypt.dll crypt32.dll secur32.dll imm32.dll)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST allowed)
    message(FATAL_ERROR "unexpected DLL import: ${dll}")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
