#include "core/access/access.hpp"

#include <algorithm>
#include <utility>

#include "core/base/names.hpp"
#include "core/url/url_pattern.hpp"

namespace tavrolinde::access {
namespace {

constexpr std::string_view localhost_suffix = ".localhost";

bool context_matches(const ExecutionContext& context, const RequestOrigin& origin) {
  if (context.kind == ExecutionContext::Kind::local) return origin.is_local();
  if (!origin.is_remote() || !context.pattern) return false;
  // An error while matching (an input too large for the matcher) counts as no match.
  const Result<bool> matched = context.pattern->test(*origin.remote_url());
  return matched && *matched;
}

bool any_matches(const std::vector<url::Glob>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const url::Glob& glob) { return glob.matches(label); });
}

}  // namespace

RequestOrigin classify_origin(url::Url source, const AccessTables& tables) {
  // The shell serves its own content at <content scheme>.localhost over http, or over https
  // for https pages.
  const std::string_view shell_scheme = source.scheme == "https" ? "https" : "http";
  const std::string_view host = source.host ? std::string_view(source.host->text) : "";
  const bool on_shell_host =
      host.size() == tables.content_scheme.size() + localhost_suffix.size() &&
      host.starts_with(tables.content_scheme) && host.ends_with(localhost_suffix);

  // 1. The shell's own origin; ports are not compared.
  if (source.scheme == shell_scheme && on_shell_host) return RequestOrigin::local();

  // 2. Same scheme, host and port as the front-end URL (a default port is no port).
  if (tables.front_end_url) {
    const url::Url& front_end = *tables.front_end_url;
    if (!source.has_opaque_path() && !front_end.has_opaque_path() &&
        source.scheme == front_end.scheme && source.host == front_end.host &&
        source.port == front_end.port) {
      return RequestOrigin::local();
    }
  } else if (source.scheme == shell_scheme && on_shell_host && !source.port) {
    return RequestOrigin::local();
  }

  // 3. <scheme>.localhost of another custom scheme registered for the application's content.
  if (source.scheme == shell_scheme && host.ends_with(localhost_suffix)) {
    const std::string_view name = host.substr(0, host.size() - localhost_suffix.size());
    const auto& schemes = tables.registered_content_schemes;
    if (std::find(schemes.begin(), schemes.end(), name) != schemes.end()) {
      return RequestOrigin::local();
    }
  }
  return RequestOrigin::remote(std::move(source));
}

AccessResolution resolve_access(const AccessTables& tables, std::string_view command,
                                std::string_view window_label, std::string_view webview_label,
                                const RequestOrigin& origin) {
  AccessResolution resolution;
  if (const auto denied = tables.deny.find(command);
      denied != tables.deny.end() && !denied->second.empty()) {
    return resolution;
  }
  const auto allowed = tables.allow.find(command);
  if (allowed == tables.allow.end()) return resolution;
  for (const GrantEntry& entry : allowed->second) {
    if (!context_matches(entry.context, origin)) continue;
    if (any_matches(entry.webview_patterns, webview_label) ||
        any_matches(entry.window_patterns, window_label)) {
      resolution.granted.push_back(&entry);
    }
  }
  return resolution;
}

bool access_check_covers(std::string_view command, const RequestOrigin& origin) {
  if (command.starts_with("plugin:")) return command != names::channel_fetch_command;
  return origin.is_remote();
}

std::string not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace tavrolinde::access
