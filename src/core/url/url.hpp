#pragma once

// WHATWG URL records: the basic URL parser, the serializer, the URL API's getters and setters,
// origins, hosts and the percent-encode sets. Input is UTF-8; byte sequences that are not valid
// UTF-8 are read as U+FFFD, as a UTF-8 decode without BOM would.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tavrolinde::url {

enum class HostKind : std::uint8_t {
  domain,  // an ASCII domain after domain-to-ASCII: "example.com", "xn--nxasmq6b.example"
  ipv4,    // serialized dotted-decimal: "192.168.0.1"
  ipv6,    // serialized compressed form in brackets: "[2001:db8::1]"
  opaque,  // host of a non-special URL, percent-encoded as written: "EXAMPLE%20x"
  empty,   // the empty host: "file:///x", "sc://"
};

struct Host {
  HostKind kind = HostKind::empty;
  std::string text;  // the host serializer's output (IPv6 includes its brackets)

  friend bool operator==(const Host&, const Host&) = default;
};

// The parser's states, named as the URL Standard names them. Only some are valid as state
// overrides (see parse_with_state_override).
enum class State : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// A URL record. Component strings hold what the serializer writes (already percent-encoded);
// the getters add the URL API's decorations (":", "?", "#"). Where a getter of the URL API
// shares its name with a field (host, port), the getter is host_with_port() / port_text().
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;       // never the scheme's default port
  std::vector<std::string> path;           // segments, used when opaque_path is empty
  std::optional<std::string> opaque_path;  // set for URLs such as "mailto:a@b" or "data:,x"
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool has_opaque_path() const { return opaque_path.has_value(); }
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  bool cannot_have_username_password_port() const;

  // URL API getters.
  std::string href() const;
  std::string origin() const;    // serialized origin; "null" for an opaque origin
  std::string protocol() const;  // scheme + ":"
  // The username and password getters are the fields themselves.
  std::string host_with_port() const;  // the API's host: hostname plus ":port" when there is one
  std::string hostname() const;        // "" when there is no host
  std::string port_text() const;       // "" when there is no port
  std::string pathname() const;        // the URL path serializer's output
  std::string search() const;          // "" or "?" + query (empty query gives "")
  std::string hash() const;            // "" or "#" + fragment (empty fragment gives "")

  // URL API setters, with the API's semantics: set_href replaces the URL only when the value
  // parses (and returns the failure otherwise); the others run the parser with a state
  // override on this URL, so a value that fails part-way keeps what was set before the
  // failure (set_host("example.com:") changes the host and keeps the port), and a value that
  // cannot apply (a host for a URL with an opaque path) changes nothing. They return false
  // when the parser failed or the value could not apply.
  Result<void> set_href(std::string_view value);
  bool set_protocol(std::string_view value);
  bool set_username(std::string_view value);
  bool set_password(std::string_view value);
  bool set_host(std::string_view value);
  bool set_hostname(std::string_view value);
  bool set_port(std::string_view value);
  bool set_pathname(std::string_view value);
  bool set_search(std::string_view value);
  bool set_hash(std::string_view value);

  friend bool operator==(const Url&, const Url&) = default;
};

// The basic URL parser without a state override. Failure carries a short reason.
Result<Url> parse(std::string_view input, const Url* base = nullptr);
// The same parser without its fast path: the URL Standard's state machine alone, one code
// point at a time. parse() gives the same result faster; this is the reference it is checked
// against.
Result<Url> parse_with_state_machine(std::string_view input, const Url* base = nullptr);
// Parses base first (failure if it does not parse), then input against it.
Result<Url> parse(std::string_view input, std::string_view base);

// The basic URL parser run on an existing URL with a state override. The states that work as
// overrides: scheme_start (input ends with ":"), host, hostname, port, file_host, path_start,
// path, opaque_path, query and fragment; any other state is a failure. No leading or trailing
// whitespace is trimmed (tabs and newlines are still removed). Failure when the algorithm
// returns failure; url is then left as the algorithm left it (work on a copy when that
// matters). Path, query and fragment are appended to: clear them first to replace them.
Result<void> parse_with_state_override(std::string_view input, Url& url, State state_override);

// The URL serializer.
std::string serialize(const Url& url, bool exclude_fragment = false);

// The URL path serializer (what pathname() returns).
std::string serialize_path(const Url& url);

// The host parser: is_opaque is true for hosts of non-special URLs.
Result<Host> parse_host(std::string_view input, bool is_opaque);

bool is_special_scheme(std::string_view scheme);
// 80 for http and ws, 443 for https and wss, 21 for ftp; none otherwise (file included).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The percent-encode sets. Each contains the C0 control set; fragment and query branch off it,
// and path, userinfo, component and form each contain the one before (path contains query).
enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  application_x_www_form_urlencoded,
};

// UTF-8 percent-encode: code points in the set become %XX per UTF-8 byte (upper-case hex).
// space_as_plus writes U+0020 as "+" (for application/x-www-form-urlencoded).
void percent_encode_append(std::string& out, std::string_view utf8, EncodeSet set,
                           bool space_as_plus = false);
std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus = false);
// Percent-decode: "%XX" with two hex digits becomes that byte; anything else is kept. The
// result is bytes (not necessarily UTF-8).
std::string percent_decode(std::string_view input);

}  // namespace tavrolinde::url
