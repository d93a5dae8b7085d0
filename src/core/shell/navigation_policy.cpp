/*
 * Decides from the parsed URL whether a navigation stays in the window or is cancelled with text
 * for the default handler. The constructor prepares the hosts and origin that decide compares
 * against, and launch_text escapes what is handed out.
 */
#include "core/shell/navigation_policy.hpp"

#include <utility>

namespace tavrolinde::shell {

using platform::NavigationDecision;

std::string launch_text(std::string_view url) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    // Unsigned, so that bytes above 0x7F do not turn negative and index outside `hex`. Each UTF-8
    // byte is escaped separately: C3 A9 becomes %C3%A9. A '%' passes through, so existing escapes
    // are not doubled.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == '"' || byte >= 0x7F) {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

NavigationPolicy::NavigationPolicy(std::string service_host, std::optional<std::string> dev_url)
    : service_host_(std::move(service_host)), www_service_host_("www." + service_host_) {
  if (dev_url && !dev_url->empty()) {
    // The build checks the development URL's shape; one that still fails to parse here simply
    // adds no origin.
    if (auto parsed = url::parse(*dev_url); parsed && parsed->host)
      dev_origin_ = std::move(*parsed);
  }
}

bool NavigationPolicy::is_service_host(const url::Url& target) const {
  if (!target.host) return false;
  const std::string& host = target.host->text;
  // Exact match on the host alone: other subdomains do not count, while scheme and port are not
  // compared.
  return host == service_host_ || host == www_service_host_;
}

bool NavigationPolicy::is_dev_origin(const url::Url& target) const {
  return dev_origin_ && target.host && target.scheme == dev_origin_->scheme &&
         *target.host == *dev_origin_->host && target.port == dev_origin_->port;
}

NavigationVerdict NavigationPolicy::decide(std::string_view url_text) const {
  auto parsed = url::parse(url_text);
  // Text that does not parse is left to the engine.
  if (!parsed) return {NavigationDecision::allow, std::nullopt};
  const url::Url& target = *parsed;

  const bool web = target.scheme == "http" || target.scheme == "https";
  if ((web && !is_service_host(target) && !is_dev_origin(target)) || target.scheme == "mailto") {
    return {NavigationDecision::cancel, launch_text(url::serialize(target))};
  }
  return {NavigationDecision::allow, std::nullopt};
}

}  // namespace tavrolinde::shell
