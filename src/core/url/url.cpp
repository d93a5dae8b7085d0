#include "core/url/url.hpp"

// Placeholder: the parser lands next; until then every parse fails.

namespace tavrolinde::url {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }
bool Url::cannot_have_username_password_port() const {
  return !host || host->text.empty() || scheme == "file";
}

std::string Url::href() const { return serialize(*this); }
std::string Url::origin() const { return "null"; }
std::string Url::protocol() const { return scheme + ":"; }
std::string Url::host_with_port() const { return hostname(); }
std::string Url::hostname() const { return host ? host->text : std::string(); }
std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }
std::string Url::pathname() const { return serialize_path(*this); }
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

Result<void> Url::set_href(std::string_view) { return fail("not implemented yet"); }
bool Url::set_protocol(std::string_view) { return false; }
bool Url::set_username(std::string_view) { return false; }
bool Url::set_password(std::string_view) { return false; }
bool Url::set_host(std::string_view) { return false; }
bool Url::set_hostname(std::string_view) { return false; }
bool Url::set_port(std::string_view) { return false; }
bool Url::set_pathname(std::string_view) { return false; }
bool Url::set_search(std::string_view) { return false; }
bool Url::set_hash(std::string_view) { return false; }

Result<Url> parse(std::string_view, const Url*) { return fail("URL parser not implemented yet"); }
Result<Url> parse(std::string_view, std::string_view) {
  return fail("URL parser not implemented yet");
}
Result<void> parse_with_state_override(std::string_view, Url&, State) {
  return fail("URL parser not implemented yet");
}
std::string serialize(const Url& url, bool) { return url.scheme + ":"; }
std::string serialize_path(const Url& url) {
  if (url.opaque_path) return *url.opaque_path;
  std::string out;
  for (const auto& segment : url.path) out += "/" + segment;
  return out;
}
Result<Host> parse_host(std::string_view, bool) { return fail("host parser not implemented yet"); }
void percent_encode_append(std::string& out, std::string_view utf8, EncodeSet, bool) {
  out.append(utf8);
}
std::string percent_encode(std::string_view utf8, EncodeSet, bool) { return std::string(utf8); }
std::string percent_decode(std::string_view input) { return std::string(input); }

}  // namespace tavrolinde::url
