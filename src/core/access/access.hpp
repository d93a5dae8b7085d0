#pragma once

// The access rule for bridge commands: classify where a request came from, decide whether the
// access check covers its command, and resolve it against the access tables.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/tables.hpp"
#include "core/url/url.hpp"

namespace tavrolinde::access {

// Where a request came from: one of the shell's own pages (local), or any other page (remote,
// carrying the page's URL).
class RequestOrigin {
 public:
  static RequestOrigin local() { return RequestOrigin(); }
  static RequestOrigin remote(url::Url source) { return RequestOrigin(std::move(source)); }

  bool is_local() const { return !remote_url_.has_value(); }
  bool is_remote() const { return remote_url_.has_value(); }
  // The page's URL for a remote origin; null for a local one.
  const url::Url* remote_url() const { return remote_url_ ? &*remote_url_ : nullptr; }

 private:
  RequestOrigin() = default;
  explicit RequestOrigin(url::Url source) : remote_url_(std::move(source)) {}
  std::optional<url::Url> remote_url_;
};

// Local when, in this order: the URL is on the shell's content host (<content scheme>.localhost
// over http or https, any port); it has the front-end URL's scheme, host and port (a default
// port counting as none); or it is on <name>.localhost of another registered content scheme.
// Remote otherwise.
// A remote origin keeps the source record itself: pass it by move when it is not needed after.
RequestOrigin classify_origin(url::Url source, const AccessTables& tables);

// The grant entries that let a request run, in table order; empty means no access. The pointers
// refer into the tables, which live as long as the application context.
struct AccessResolution {
  std::vector<const GrantEntry*> granted;

  bool allowed() const { return !granted.empty(); }
  explicit operator bool() const { return allowed(); }
};

// Deny table first, then the allow table by exact byte key; keeps the entries whose context
// matches the origin and whose window or web view patterns match the labels. The tables are
// immutable, so any thread may resolve at any time. Never fails: anything unexpected is no
// access.
AccessResolution resolve_access(const AccessTables& tables, std::string_view command,
                                std::string_view window_label, std::string_view webview_label,
                                const RequestOrigin& origin);

// Whether the access check applies to a command: every "plugin:" command except the channel
// fetch command, and unprefixed (application) commands when the origin is remote.
bool access_check_covers(std::string_view command, const RequestOrigin& origin);

// The refusal text: "Command {cmd} not allowed by ACL".
std::string not_allowed_message(std::string_view command);

}  // namespace tavrolinde::access
