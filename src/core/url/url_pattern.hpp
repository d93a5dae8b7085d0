#pragma once

// URL Pattern: patterns such as "https://*.example.com/users/:id" compiled per URL component
// and matched against URLs, following the URL Pattern standard (constructor strings with an
// optional base URL, init records, the ignoreCase option, test and exec).
//
// Regular expressions are translated by ecmascript_regex.hpp, which documents what the
// translation cannot express (such patterns fail to compile with an error whose message starts
// with ecmascript::unsupported_prefix), and run on backtracking_regex.hpp. Matching never
// recurses with the input's length; an input too large for the configured matching budget is
// an error, never a hang.
//
// A compiled pattern is immutable and may be used from several threads at once.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/result.hpp"

namespace tavrolinde::url {

struct Url;

// The components of a pattern or of an input, each optional, plus an optional base URL.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;  // applies to pathname, search and hash
};

// What test() and exec() take: a URL string (with an optional base URL string) or an init record.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternComponentResult {
  std::string input;
  // Group name and value in pattern order; no value when the group did not take part.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

enum class UrlComponent : std::size_t {
  protocol,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
};
inline constexpr std::size_t url_component_count = 8;

// Largest pattern text accepted, in bytes.
inline constexpr std::size_t max_pattern_length = 4096;
// Upper bound of input length × expression size for one component's regular-expression match.
inline constexpr std::size_t max_match_work = 4'000'000;

class UrlPattern {
 public:
  // A constructor string, for example "https://example.com/:path*". Without a base URL the
  // string must name a protocol.
  static Result<UrlPattern> create(std::string_view pattern, const UrlPatternOptions& options = {});
  static Result<UrlPattern> create(std::string_view pattern, std::string_view base_url,
                                   const UrlPatternOptions& options = {});
  static Result<UrlPattern> create(const UrlPatternInit& init,
                                   const UrlPatternOptions& options = {});

  // True when input matches every component. Errors: an init record together with a base URL,
  // and inputs too large to match. A URL that does not parse is simply no match.
  Result<bool> test(const UrlPatternInput& input,
                    std::optional<std::string_view> base_url = std::nullopt) const;
  Result<std::optional<UrlPatternResult>> exec(
      const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;
  // Matches an already parsed URL record.
  Result<bool> test(const Url& url) const;

  // The normalized pattern string of a component (what the standard's getters return).
  const std::string& component_pattern(UrlComponent component) const;
  const std::string& protocol() const { return component_pattern(UrlComponent::protocol); }
  const std::string& username() const { return component_pattern(UrlComponent::username); }
  const std::string& password() const { return component_pattern(UrlComponent::password); }
  const std::string& hostname() const { return component_pattern(UrlComponent::hostname); }
  const std::string& port() const { return component_pattern(UrlComponent::port); }
  const std::string& pathname() const { return component_pattern(UrlComponent::pathname); }
  const std::string& search() const { return component_pattern(UrlComponent::search); }
  const std::string& hash() const { return component_pattern(UrlComponent::hash); }
  bool has_regexp_groups() const;

  struct Component;  // compiled form, defined in the implementation

 private:
  static Result<UrlPattern> create_from_init(const UrlPatternInit& init,
                                             const UrlPatternOptions& options);
  Result<std::optional<UrlPatternResult>> match(
      const std::array<std::string_view, url_component_count>& values,
      std::vector<UrlPatternInput> inputs, bool want_groups) const;

  std::array<std::shared_ptr<const Component>, url_component_count> components_;
};

// The constructor-string parser on its own: splits a pattern string into its components
// (still pattern syntax, not canonicalized).
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace tavrolinde::url
