#pragma once

// Which top-level navigations of the main window stay in the window. The service (its host,
// bare or with "www.") stays; other web links and mail links go to the user's default handler
// and are cancelled; every other scheme is left alone.

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/platform.hpp"
#include "core/url/url.hpp"

namespace tavrolinde::shell {

struct NavigationVerdict {
  platform::NavigationDecision decision = platform::NavigationDecision::allow;
  // Text to hand to the default handler before cancelling: the parser's serialization of the
  // target, fragment included, as launch_text() writes it. Set only together with cancel.
  std::optional<std::string> launch;

  friend bool operator==(const NavigationVerdict&, const NavigationVerdict&) = default;
};

// A URL as it is handed to the system's default handler: `"`, spaces, control characters and
// anything outside ASCII percent-encoded. Handlers receive the URL on a command line of their
// own ("%1" in a registered verb, %u in a desktop entry); a quote or a control character left
// in, as the parser leaves them in opaque paths (mailto:), could end that argument early.
// A serialized URL has no other use for these characters, so its meaning is unchanged.
std::string launch_text(std::string_view url);

class NavigationPolicy {
 public:
  // service_host: the host as the URL parser writes it ("tavrolinde.com").
  // dev_url: the development URL of a development build; navigations to its origin (scheme,
  // host, port) stay in the window too, so a local server can stand in for the service.
  explicit NavigationPolicy(std::string service_host,
                            std::optional<std::string> dev_url = std::nullopt);

  // Pure: judges the URL text of one navigation. Stateless, so cheap to call per navigation.
  NavigationVerdict decide(std::string_view url_text) const;

 private:
  bool is_service_host(const url::Url& target) const;
  bool is_dev_origin(const url::Url& target) const;

  std::string service_host_;
  std::string www_service_host_;
  std::optional<url::Url> dev_origin_;
};

}  // namespace tavrolinde::shell
