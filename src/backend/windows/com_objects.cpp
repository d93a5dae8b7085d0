/*
 * Implements the options object that the WebView2 runtime reads through a C-style function table.
 * The static functions behind the table receive the interface pointer, turn it back into the
 * object with self() and work on its fields. String getters go through copy_out, so the caller
 * gets memory of its own, while the setters replace the stored string. The object lives on its
 * reference count: make() hands out the first reference, and the release that drops the last one
 * deletes it.
 */
#include "backend/windows/com_objects.hpp"

#include <cstring>

namespace tavrolinde::backend::windows {
namespace {
// A fresh CoTaskMemAlloc copy for the caller to free; null when the value was never set.
HRESULT copy_out(const std::wstring& value, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An empty string counts as unset: the call succeeds and the caller gets null, not a pointer to
  // an empty text.
  if (value.empty()) return S_OK;
  // The extra element is the terminator: "en-US" takes (5 + 1) * 2 = 12 bytes with the 2-byte
  // wchar_t of Windows.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(wchar_t)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
  *out = copy;
  return S_OK;
}
}  // namespace

// The caller picks functions by position, so the order must match the slots of the table's type.
// Swapping two getters of the same signature would still compile and return the wrong setting.
const abi::ICoreWebView2EnvironmentOptionsVtbl EnvironmentOptions::vtable = {
    {&EnvironmentOptions::query_interface, &EnvironmentOptions::add_ref,
     &EnvironmentOptions::release},
    &EnvironmentOptions::get_browser_arguments,
    &EnvironmentOptions::put_browser_arguments,
    &EnvironmentOptions::get_language,
    &EnvironmentOptions::put_language,
    &EnvironmentOptions::get_target_version,
    &EnvironmentOptions::put_target_version,
    &EnvironmentOptions::get_single_sign_on,
    &EnvironmentOptions::put_single_sign_on,
};

EnvironmentOptions::EnvironmentOptions(std::wstring browser_arguments, std::wstring language)
    : browser_arguments_(std::move(browser_arguments)), language_(std::move(language)) {
  vtbl = &vtable;
}

ComPtr<abi::ICoreWebView2EnvironmentOptions> EnvironmentOptions::make(
    std::wstring browser_arguments, std::wstring language) {
  // A new object already counts one reference, so it is adopted; borrow() would raise the count to
  // 2 and the object would never be freed.
  return ComPtr<abi::ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::move(browser_arguments), std::move(language)));
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::query_interface(
    abi::ICoreWebView2EnvironmentOptions* iface, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Later option interfaces derive from IUnknown on their own; we implement none of them.
  if (abi::same_iid(iid, abi::Unknown::iid) ||
      abi::same_iid(iid, abi::ICoreWebView2EnvironmentOptions::iid)) {
    // The pointer handed out carries a reference of its own, which the caller must release.
    add_ref(iface);
    *out = iface;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE EnvironmentOptions::add_ref(abi::ICoreWebView2EnvironmentOptions* iface) {
  return ++self(iface)->references_;
}
ULONG STDMETHODCALLTYPE EnvironmentOptions::release(abi::ICoreWebView2EnvironmentOptions* iface) {
  // The count is kept in a local because the object may be gone by the return. Only the thread
  // whose decrement yields 0 deletes it.
  ULONG left = --self(iface)->references_;
  if (left == 0) delete self(iface);
  return left;
}
HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_browser_arguments(
    abi::ICoreWebView2EnvironmentOptions* iface, LPWSTR* out) {
  return copy_out(self(iface)->browser_arguments_, out);
}
HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_browser_arguments(
    abi::ICoreWebView2EnvironmentOptions* iface, LPCWSTR value) {
  // Null cannot be assigned to a std::wstring, so it is stored as empty, which the getter reports
  // as null again.
  self(iface)->browser_arguments_ = value ? value : L"";
  return S_OK;
}
HRESULT STDMETHODCALLTYPE
EnvironmentOptions::get_language(abi::ICoreWebView2EnvironmentOptions* iface, LPWSTR* out) {
  return copy_out(self(iface)->language_, out);
}
HRESULT STDMETHODCALLTYPE
EnvironmentOptions::put_language(abi::ICoreWebView2EnvironmentOptions* iface, LPCWSTR value) {
  self(iface)->language_ = value ? value : L"";
  return S_OK;
}
HRESULT STDMETHODCALLTYPE
EnvironmentOptions::get_target_version(abi::ICoreWebView2EnvironmentOptions* iface, LPWSTR* out) {
  // Empty, and so reported as null, until put_target_version stores a value.
  return copy_out(self(iface)->target_version_, out);
}
HRESULT STDMETHODCALLTYPE
EnvironmentOptions::put_target_version(abi::ICoreWebView2EnvironmentOptions* iface, LPCWSTR value) {
  self(iface)->target_version_ = value ? value : L"";
  return S_OK;
}
HRESULT STDMETHODCALLTYPE
EnvironmentOptions::get_single_sign_on(abi::ICoreWebView2EnvironmentOptions* iface, BOOL* out) {
  if (!out) return E_POINTER;
  *out = self(iface)->single_sign_on_;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE
EnvironmentOptions::put_single_sign_on(abi::ICoreWebView2EnvironmentOptions* iface, BOOL value) {
  self(iface)->single_sign_on_ = value;
  return S_OK;
}

}  // namespace tavrolinde::backend::windows
