#pragma once

// RAII owners for the GLib objects the Linux backend holds. Every reference the backend takes is
// released by one of these; no code calls g_object_unref or g_free by hand.

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "backend/callback_barrier.hpp"

namespace tavrolinde::backend::gtk {

// Holds one reference to a GObject (or a subclass).
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller already owns ("transfer full").
  static GObjectRef adopt(T* object) { return GObjectRef(object); }
  // Adds a reference of its own (sinks a floating one).
  static GObjectRef retain(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectRef(object);
  }
  GObjectRef(const GObjectRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    GObjectRef released;
    std::swap(object_, released.object_);
  }

 private:
  explicit GObjectRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

struct GVariantDeleter {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// Receives a GError through an out-parameter and owns it afterwards.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message() const { return error_ ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};

// One signal handler connection, disconnected when the owner goes away (unless the instance
// has already been finalised).
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    if (instance_) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept { take(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      take(other);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (instance_) {
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
      if (id_ != 0) g_signal_handler_disconnect(instance_, id_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  void take(SignalConnection& other) {
    instance_ = other.instance_;
    id_ = other.id_;
    if (instance_) {
      g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
      g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    other.instance_ = nullptr;
    other.id_ = 0;
  }
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

namespace detail {

// What a guarded signal connection holds: the handler and its own data. Freed with the
// connection.
template <class Return, class... Params>
struct GuardedHandler {
  Return (*callback)(Params...);
  gpointer data;
};

template <class Return, class... Params, std::size_t... Leading>
Return call_handler(const GuardedHandler<Return, Params...>& handler, std::tuple<Params...>& args,
                    std::index_sequence<Leading...>) {
  return handler.callback(std::get<Leading>(args)..., handler.data);
}

// What GLib calls: the signal's parameters, with the GuardedHandler as the last (`data`). The
// handler runs inside the exception barrier; if it throws, the signal gets Return{} (FALSE:
// not handled) and the program carries on.
template <class Return, class... Params>
Return guarded_trampoline(Params... params) noexcept {
  std::tuple<Params...> args(params...);
  const auto& handler =
      *static_cast<const GuardedHandler<Return, Params...>*>(std::get<sizeof...(Params) - 1>(args));
  auto call = [&] {
    return call_handler(handler, args, std::make_index_sequence<sizeof...(Params) - 1>{});
  };
  if constexpr (std::is_void_v<Return>) {
    guard_void(call);
  } else {
    return guard(Return{}, call);
  }
}

}  // namespace detail

// Connects a handler and returns the owning connection. `callback` is a plain function whose
// first parameter is the instance and whose last is `data`; it runs inside the exception
// barrier (backend/callback_barrier.hpp). A handler whose failure must do something particular
// (refuse, answer) guards its own body with that step.
template <class Return, class... Params>
SignalConnection connect_signal(gpointer instance, const char* signal,
                                Return (*callback)(Params...), gpointer data) {
  using Handler = detail::GuardedHandler<Return, Params...>;
  const gulong id = g_signal_connect_data(
      instance, signal, G_CALLBACK((&detail::guarded_trampoline<Return, Params...>)),
      new Handler{callback, data},
      [](gpointer handler, GClosure*) { delete static_cast<Handler*>(handler); }, GConnectFlags{});
  return SignalConnection(instance, id);
}

}  // namespace tavrolinde::backend::gtk
