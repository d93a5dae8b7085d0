/*
 * Gives each Win32 handle a single owner that closes it on destruction, on reset and before a new
 * value is received through put. Moving hands the handle over and leaves the source empty, and
 * release gives it up without closing. The traits supply the closing function, so a handle must be
 * stored under the alias that matches how it was obtained.
 */
#pragma once

// UniqueHandle<Traits>: the one owner template for Win32 handles and platform allocations.
// Traits give the handle type, its empty value and how to close it. Move-only.

#include <utility>

#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {

template <class Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle h) : h_(h) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, Traits::empty())) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, Traits::empty()));
    return *this;
  }
  ~UniqueHandle() { reset(); }

  // The new value is stored before the old handle is closed, because closing can run other code:
  // DestroyWindow sends messages to the window procedure. Do not pass the handle already held; it
  // would be closed and still kept.
  void reset(Handle h = Traits::empty()) {
    Handle old = std::exchange(h_, h);
    if (old != Traits::empty()) Traits::close(old);
  }
  Handle get() const { return h_; }
  // From here on the caller must close the handle.
  Handle release() { return std::exchange(h_, Traits::empty()); }
  // For out-parameters: the old handle is closed first, since the callee overwrites the slot, and
  // whatever it writes is owned.
  Handle* put() {
    reset();
    return &h_;
  }
  explicit operator bool() const { return h_ != Traits::empty(); }

 private:
  Handle h_ = Traits::empty();
};

// Only null counts as empty, so INVALID_HANDLE_VALUE from CreateFileW must be filtered out before
// it is stored.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { CloseHandle(h); }
};
// DestroyWindow works only on the thread that created the window, so the owner must be reset or
// destroyed there.
struct WindowTraits {
  using Handle = HWND;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { DestroyWindow(h); }
};
struct IconTraits {
  using Handle = HICON;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { DestroyIcon(h); }
};
struct MenuTraits {
  using Handle = HMENU;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { DestroyMenu(h); }
};
struct GdiObjectTraits {
  using Handle = HGDIOBJ;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { DeleteObject(h); }
};
struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { RegCloseKey(h); }
};
// Matches GetDC(nullptr) only; a DC from CreateCompatibleDC needs DeleteDC instead.
struct ScreenDcTraits {
  using Handle = HDC;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { ReleaseDC(nullptr, h); }
};
// Strings and blocks the platform allocated with CoTaskMemAlloc for us to free.
struct CoTaskMemTraits {
  using Handle = void*;
  static Handle empty() { return nullptr; }
  static void close(Handle h) { CoTaskMemFree(h); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;
using UniqueIcon = UniqueHandle<IconTraits>;
using UniqueMenu = UniqueHandle<MenuTraits>;
using UniqueGdiObject = UniqueHandle<GdiObjectTraits>;
using UniqueRegistryKey = UniqueHandle<RegistryKeyTraits>;
using UniqueScreenDc = UniqueHandle<ScreenDcTraits>;

// A wide string the platform handed out with CoTaskMemAlloc.
class CoTaskString {
 public:
  LPWSTR* put() { return reinterpret_cast<LPWSTR*>(memory_.put()); }
  const wchar_t* get() const { return static_cast<const wchar_t*>(memory_.get()); }
  explicit operator bool() const { return static_cast<bool>(memory_); }

 private:
  UniqueHandle<CoTaskMemTraits> memory_;
};

}  // namespace tavrolinde::backend::windows
