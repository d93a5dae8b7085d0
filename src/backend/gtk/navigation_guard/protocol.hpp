#pragma once

// What the navigation guard (UI process) and its web extension (web processes) agree on.

#include <cstddef>
#include <string_view>

namespace tavrolinde::backend::gtk::navigation_guard {

// The URLs the guard decides on: http and https, in any case. Other schemes never leave the
// machine through the network stack the guard watches.
inline bool is_web_url(std::string_view url) {
  const auto starts_with = [url](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      const char c = url[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
    }
    return true;
  };
  return starts_with("http:") || starts_with("https:");
}

inline constexpr const char* object_path = "/app/tavrolinde/NavigationGuard";
inline constexpr const char* interface = "app.tavrolinde.NavigationGuard";
// A web process waits this long for an answer; without one the navigation is refused.
inline constexpr int answer_timeout_ms = 30000;
// A refused navigation's request is turned into a request for this scheme, which fails at
// once in the UI process without touching the network. The navigation then fails before
// anything is committed, so the window keeps its page; no error page is shown for it.
inline constexpr const char* refused_scheme = "tavrolinde-refused";
inline constexpr const char* refused_url = "tavrolinde-refused:navigation";

}  // namespace tavrolinde::backend::gtk::navigation_guard
