#pragma once

// COM objects the backend implements: event and completion handlers around a C++ callable, and
// the WebView2 environment options. Reference counts are atomic because the runtime may release
// them from its own threads.

#include <atomic>
#include <functional>
#include <string>

#include "backend/callback_barrier.hpp"
#include "backend/windows/abi/webview2.hpp"
#include "backend/windows/com_ptr.hpp"
#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {

// A handler object for one of the 4-slot handler interfaces of abi/webview2.hpp.
template <class Iface>
class HandlerObject final : public Iface {
 public:
  using Function = std::function<typename Iface::Signature>;

  // A new object holding one reference, which the returned ComPtr owns.
  static ComPtr<Iface> make(Function function) {
    auto* object = new HandlerObject(std::move(function));
    return ComPtr<Iface>::adopt(object);
  }

 private:
  explicit HandlerObject(Function function) : function_(std::move(function)) {
    this->vtbl = &vtable;
  }

  static HandlerObject* self(Iface* iface) { return static_cast<HandlerObject*>(iface); }

  static HRESULT STDMETHODCALLTYPE query_interface(Iface* iface, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (abi::same_iid(iid, abi::Unknown::iid) || abi::same_iid(iid, Iface::iid)) {
      add_ref(iface);
      *out = iface;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Iface* iface) { return ++self(iface)->references_; }
  static ULONG STDMETHODCALLTYPE release(Iface* iface) {
    ULONG left = --self(iface)->references_;
    if (left == 0) delete self(iface);
    return left;
  }
  // The runtime calls this: the handler runs inside the exception barrier, and one that throws
  // reports E_FAIL to the runtime instead of unwinding into it.
  template <class... Args>
  static HRESULT STDMETHODCALLTYPE invoke(Iface* iface, Args... args) noexcept {
    auto& function = self(iface)->function_;
    if (!function) return S_OK;
    return guard(E_FAIL, [&] { return function(args...); });
  }
  template <class... Args>
  static constexpr typename Iface::Vtbl make_vtbl(HRESULT (*)(Args...)) {
    return {{&query_interface, &add_ref, &release}, &invoke<Args...>};
  }
  static const typename Iface::Vtbl vtable;

  std::atomic<ULONG> references_{1};
  Function function_;
};

template <class Iface>
const typename Iface::Vtbl HandlerObject<Iface>::vtable =
    HandlerObject<Iface>::make_vtbl(static_cast<typename Iface::Signature*>(nullptr));

// The environment options the runtime reads: additional browser arguments and language. The
// other settings keep their documented defaults (no target version, single sign-on off).
class EnvironmentOptions final : public abi::ICoreWebView2EnvironmentOptions {
 public:
  static ComPtr<abi::ICoreWebView2EnvironmentOptions> make(std::wstring browser_arguments,
                                                           std::wstring language);

 private:
  EnvironmentOptions(std::wstring browser_arguments, std::wstring language);
  static EnvironmentOptions* self(abi::ICoreWebView2EnvironmentOptions* iface) {
    return static_cast<EnvironmentOptions*>(iface);
  }
  static HRESULT STDMETHODCALLTYPE query_interface(abi::ICoreWebView2EnvironmentOptions*, REFIID,
                                                   void**);
  static ULONG STDMETHODCALLTYPE add_ref(abi::ICoreWebView2EnvironmentOptions*);
  static ULONG STDMETHODCALLTYPE release(abi::ICoreWebView2EnvironmentOptions*);
  static HRESULT STDMETHODCALLTYPE get_browser_arguments(abi::ICoreWebView2EnvironmentOptions*,
                                                         LPWSTR*);
  static HRESULT STDMETHODCALLTYPE put_browser_arguments(abi::ICoreWebView2EnvironmentOptions*,
                                                         LPCWSTR);
  static HRESULT STDMETHODCALLTYPE get_language(abi::ICoreWebView2EnvironmentOptions*, LPWSTR*);
  static HRESULT STDMETHODCALLTYPE put_language(abi::ICoreWebView2EnvironmentOptions*, LPCWSTR);
  static HRESULT STDMETHODCALLTYPE get_target_version(abi::ICoreWebView2EnvironmentOptions*,
                                                      LPWSTR*);
  static HRESULT STDMETHODCALLTYPE put_target_version(abi::ICoreWebView2EnvironmentOptions*,
                                                      LPCWSTR);
  static HRESULT STDMETHODCALLTYPE get_single_sign_on(abi::ICoreWebView2EnvironmentOptions*, BOOL*);
  static HRESULT STDMETHODCALLTYPE put_single_sign_on(abi::ICoreWebView2EnvironmentOptions*, BOOL);
  static const abi::ICoreWebView2EnvironmentOptionsVtbl vtable;

  std::atomic<ULONG> references_{1};
  std::wstring browser_arguments_;
  std::wstring language_;
  std::wstring target_version_;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace tavrolinde::backend::windows
