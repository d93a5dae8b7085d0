#pragma once

// The one barrier between an engine's callbacks (COM event handlers, window procedures, GLib,
// GTK and WebKit signal handlers and callbacks) and our C++: no exception crosses into code that
// cannot unwind it. Out of memory or any other exception in one callback ends that callback's
// work, never the process. Every callback a backend hands to its engine runs its body in
// guard(); where a failure must still finish something (answer a request, refuse a navigation)
// the callback passes an on_failure step. Any thread.

#include <exception>
#include <string_view>
#include <utility>

namespace tavrolinde::backend {

// Runs body() and returns what it gives. When it throws, runs on_failure(reason) (reason: the
// exception's what(), or "unknown error"; valid during the call only) and returns fallback. An
// exception from on_failure itself is dropped, the fallback returned all the same.
template <class Result, class Body, class OnFailure>
Result guard(Result fallback, Body&& body, OnFailure&& on_failure) noexcept {
  std::string_view reason = "unknown error";
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& error) {
    reason = error.what();
  } catch (...) {
  }
  try {
    std::forward<OnFailure>(on_failure)(reason);
  } catch (...) {
  }
  return fallback;
}

// The same without a failure step.
template <class Result, class Body>
Result guard(Result fallback, Body&& body) noexcept {
  return guard(std::move(fallback), std::forward<Body>(body), [](std::string_view) {});
}

// For callbacks that return nothing.
struct NoResult {};
template <class Body, class OnFailure>
void guard_void(Body&& body, OnFailure&& on_failure) noexcept {
  (void)guard(
      NoResult{},
      [&body] {
        std::forward<Body>(body)();
        return NoResult{};
      },
      std::forward<OnFailure>(on_failure));
}
template <class Body>
void guard_void(Body&& body) noexcept {
  guard_void(std::forward<Body>(body), [](std::string_view) {});
}

}  // namespace tavrolinde::backend
