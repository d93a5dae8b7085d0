#pragma once

// ComPtr<I>: the one owner of a reference to a COM object, for every interface the backend
// holds (our C-style declarations in abi/ and the platform's own, such as IStream). Releases
// on destruction; copies add a reference. Never call AddRef/Release by hand.

#include <utility>

#include "backend/windows/abi/com_abi.hpp"
#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {

namespace detail {
// Our declarations carry the slots in `vtbl`; the platform's C++ interfaces are classes.
template <class I>
concept AbiInterface = requires(I* p) { p->vtbl; };

template <class I>
ULONG add_ref(I* p) {
  if constexpr (AbiInterface<I>) {
    auto* unknown = reinterpret_cast<abi::Unknown*>(p);
    return unknown->vtbl->AddRef(unknown);
  } else {
    return p->AddRef();
  }
}
template <class I>
ULONG release(I* p) {
  if constexpr (AbiInterface<I>) {
    auto* unknown = reinterpret_cast<abi::Unknown*>(p);
    return unknown->vtbl->Release(unknown);
  } else {
    return p->Release();
  }
}
template <class I>
HRESULT query_interface(I* p, REFIID iid, void** out) {
  if constexpr (AbiInterface<I>) {
    auto* unknown = reinterpret_cast<abi::Unknown*>(p);
    return unknown->vtbl->QueryInterface(unknown, iid, out);
  } else {
    return p->QueryInterface(iid, out);
  }
}
}  // namespace detail

template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT: implicit, like a pointer
  // Takes over a reference the caller already owns (an out parameter, a fresh object).
  static ComPtr adopt(I* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Adds a reference of its own to a borrowed pointer (an event argument, say).
  static ComPtr borrow(I* p) {
    if (p) detail::add_ref(p);
    return adopt(p);
  }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) detail::add_ref(p_);
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (I* p = std::exchange(p_, nullptr)) detail::release(p);
  }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held and hands out the slot.
  I** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  // Gives up ownership of the reference (to hand it to an API that takes it over).
  I* release() { return std::exchange(p_, nullptr); }

  // QueryInterface for another of our interfaces; empty when the object does not have it.
  template <class Other>
  ComPtr<Other> query() const {
    ComPtr<Other> result;
    if (p_ && FAILED(detail::query_interface(p_, Other::iid, result.put_void()))) result.reset();
    return result;
  }
  template <class Other>
  ComPtr<Other> query(REFIID iid) const {
    ComPtr<Other> result;
    if (p_ && FAILED(detail::query_interface(p_, iid, result.put_void()))) result.reset();
    return result;
  }

 private:
  I* p_ = nullptr;
};

}  // namespace tavrolinde::backend::windows
