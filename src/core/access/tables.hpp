#pragma once

// The access tables: which bridge commands a page may run, from which origins and windows.
// Built once with the application context and never changed afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/url/glob.hpp"
#include "core/url/url.hpp"

namespace tavrolinde::config {
struct Configuration;
}
namespace tavrolinde::url {
class UrlPattern;
}

namespace tavrolinde::access {

// Which kind of request origin a grant entry applies to. A remote context keeps both the
// compiled pattern and the text it was compiled from.
struct ExecutionContext {
  enum class Kind : std::uint8_t { local, remote } kind = Kind::local;
  std::string pattern_text;                        // remote only
  std::shared_ptr<const url::UrlPattern> pattern;  // remote only, never null there
};

// One rule under which a command may run.
struct GrantEntry {
  ExecutionContext context;
  std::vector<url::Glob> window_patterns;   // against the label of the requesting window
  std::vector<url::Glob> webview_patterns;  // against the label of the requesting web view
};

// One permission group of the vocabulary the capability is built from ("notification",
// "core", "core:window", ...). Carried for completeness; nothing reads it at run time.
struct PermissionManifest {
  std::string group;
  std::vector<std::string> commands;     // command names, lower snake case
  std::vector<std::string> permissions;  // "allow-x-y" and "deny-x-y" for each command x_y
  std::vector<std::string> default_set;  // what "<group>:default" stands for
};

using GrantTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct AccessTables {
  // Origin classification: the shell's own content scheme (reached at <name>.localhost), the
  // front-end URL when it parsed, and custom schemes registered for serving the application's
  // own content besides the content scheme (none in this build).
  std::string content_scheme;
  std::optional<url::Url> front_end_url;
  std::vector<std::string> registered_content_schemes;

  GrantTable allow;
  GrantTable deny;
  std::vector<PermissionManifest> manifests;
};

// The capability compiled into this build: the default set of the notification group, for the
// window "main", from local pages and from https pages of the service host (bare or "www.").
std::shared_ptr<const AccessTables> build_access_tables(const config::Configuration& config);

// The permission vocabulary: eleven groups, 358 permissions.
std::vector<PermissionManifest> permission_manifests();

// Compiles a remote context's pattern text as a URL Pattern constructor string, with an
// absent, empty or "/" pathname and an absent or empty search or hash matching anything.
Result<std::shared_ptr<const url::UrlPattern>> compile_remote_pattern(std::string_view text);

}  // namespace tavrolinde::access
