#pragma once

// Conversions between the core's UTF-8 text and Windows' UTF-16, and the error texts formed
// from HRESULT and GetLastError values at the edge of the backend.

#include <string>
#include <string_view>

#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"
#include "core/base/result.hpp"

namespace tavrolinde::backend::windows {

// Invalid UTF-8 becomes U+FFFD; nothing is dropped silently.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);
inline std::string to_utf8(const wchar_t* wide) {
  return wide ? to_utf8(std::wstring_view(wide)) : std::string();
}

// The system's message for an error code, without trailing line breaks, followed by the code:
// "The system cannot find the file specified. (0x80070002)".
std::string hresult_text(HRESULT hr);
std::string last_error_text(DWORD error);

// A failure "<what>: <system message> (0x........)".
Unexpected<Error> fail_hresult(std::string_view what, HRESULT hr);
Unexpected<Error> fail_last_error(std::string_view what, DWORD error = GetLastError());

}  // namespace tavrolinde::backend::windows
