#pragma once

// What the navigation guard (UI process) and its web extension (web processes) agree on.

namespace tavrolinde::backend::gtk::navigation_guard {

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
