/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into readable failures. The
 * fail functions put the caller's description before the system's message and the hexadecimal
 * code. Messages arrive as UTF-16 and pass through to_utf8 on the way.
 */
#include "backend/windows/text.hpp"

#include <cstdio>

namespace tavrolinde::backend::windows {

std::wstring to_wide(std::string_view utf8) {
  // The conversion call treats a length of zero as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first call only measures, the second fills. The length is passed explicitly, so no
  // terminator is counted: the two bytes of "é" give a length of 1.
  int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

namespace {
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to its own LocalAlloc block in buffer,
  // hence the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone,
  // as no arguments are supplied.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) {
    std::wstring_view view(buffer, length);
    while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' ' ||
                             view.back() == L'.')) {
      view.remove_suffix(1);
    }
    text = to_utf8(view);
  }
  if (buffer) LocalFree(buffer);
  return text;
}

// Code 5 with "Access is denied" gives "Access is denied (0x00000005)"; without a message it gives
// "error 0x00000005".
std::string with_code(std::string message, unsigned long code) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX", code);
  if (message.empty()) return std::string("error ") + number;
  return message + " (" + number + ")";
}
}  // namespace

std::string hresult_text(HRESULT hr) {
  return with_code(system_message(static_cast<DWORD>(hr)), static_cast<unsigned long>(hr));
}

std::string last_error_text(DWORD error) {
  return with_code(system_message(error), error);
}

Unexpected<Error> fail_hresult(std::string_view what, HRESULT hr) {
  return fail(std::string(what) + ": " + hresult_text(hr));
}

// The default for error is evaluated at the call, before the allocations here could change the
// thread's last error.
Unexpected<Error> fail_last_error(std::string_view what, DWORD error) {
  return fail(std::string(what) + ": " + last_error_text(error));
}

}  // namespace tavrolinde::backend::windows
