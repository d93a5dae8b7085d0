#pragma once

// The Windows SDK headers the backend uses, in the order they need: windows.h first. Include
// this instead of any of them.

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <activation.h>
#include <bcrypt.h>
#include <commctrl.h>
#include <eventtoken.h>
#include <hstring.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
// clang-format on
