/*
 * Compiles URL patterns and matches them against URLs, one component at a time.
 * ConstructorStringParser cuts a pattern string into a UrlPatternInit, or the caller supplies one.
 * process_init then merges in the base URL, and create_from_init fills the gaps with "*" and
 * compiles each string into a Component whose fixed text is canonicalized. exec brings its input
 * to the same canonical form, through the URL parser or through process_init, and match runs the
 * components in order until one fails. The protocol has to be compiled before the pathname,
 * because it decides which rules the pathname gets.
 */
#include "core/url/url_pattern.hpp"

#include <algorithm>

#include "core/base/ascii.hpp"
#include "core/url/backtracking_regex.hpp"
#include "core/url/ecmascript_regex.hpp"
#include "core/url/url.hpp"
#include "core/url/url_pattern_parser.hpp"
#include "core/url/utf8.hpp"

namespace tavrolinde::url {

using pattern::Options;
using pattern::Part;
using pattern::PartModifier;
using pattern::PartType;
using pattern::Token;
using pattern::TokenType;

// One compiled component. Common shapes skip the regular-expression engine: a pattern that is
// only fixed text compares strings, and fixed text followed by a wildcard ("*", "/*",
// "/api/*") compares a prefix and takes the rest as the group.
struct UrlPattern::Component {
  // Tells match_component how to decide. The two shortcuts work from exact_text alone and leave
  // backtracking empty; under none, backtracking holds a compiled expression and may be
  // dereferenced.
  enum class Shortcut { none, exact, prefix_then_everything };

  // Generated again from the parsed parts, so it can be spelled differently from the text the
  // caller gave.
  std::string pattern_string;
  std::string regexp_source;  // the ECMAScript expression the standard defines
  // Entry n belongs to ECMAScript capture n + 1, since capture 0 is the whole match.
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
  bool ignore_case = false;
  Shortcut shortcut = Shortcut::none;
  std::string exact_text;  // the whole text, or the prefix before the wildcard
  std::optional<ecmascript::BacktrackingRegex> backtracking;  // none for a shortcut
  // Indexed by ECMAScript capture number and gives the slot in the translated expression. Entry 0
  // stands for the whole match, so there is one entry more than there are captures.
  std::vector<std::size_t> capture_slots;
  std::vector<ecmascript::OptionalIteration> optional_iterations;
  // Cost factor from the translation; match_component multiplies it by the input length to
  // estimate the work before starting.
  std::size_t weight = 0;
  bool has_lookahead = false;
};

namespace {

using Component = UrlPattern::Component;
using Groups = std::vector<std::optional<std::string>>;

// With pattern, process_init keeps the values as pattern text and escapes what comes from the base
// URL; with url, it canonicalizes them into plain values to match against.
enum class InitType { pattern, url };

constexpr std::array<std::string_view, 6> special_schemes = {"ftp",   "file", "http",
                                                             "https", "ws",   "wss"};

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass the comparison.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Matches one component. No value: no match. Error: the input is too large for the budget, or
// the engine failed.
Result<std::optional<Groups>> match_component(const Component& component, std::string_view input,
                                              bool want_groups = true) {
  switch (component.shortcut) {
    case Component::Shortcut::exact: {
      const bool equal = component.ignore_case
                             ? text::equals_ignoring_ascii_case(component.exact_text, input)
                             : component.exact_text == input;
      if (!equal) return std::optional<Groups>();
      return std::optional<Groups>(Groups{});
    }
    case Component::Shortcut::prefix_then_everything: {
      const std::string_view prefix = component.exact_text;
      // An input shorter than the prefix gives a shorter head, which cannot be equal. Past the
      // comparison the input is known to have at least prefix.size() bytes, which the substr for
      // the group relies on.
      const std::string_view head = input.substr(0, std::min(prefix.size(), input.size()));
      const bool equal =
          component.ignore_case ? text::equals_ignoring_ascii_case(prefix, head) : prefix == head;
      if (!equal) return std::optional<Groups>();
      if (!want_groups) return std::optional<Groups>(Groups{});
      // With exact_text "/api/", the input "/api/v1" gives the group "v1", and "/api/" gives an
      // empty string, which is a group that took part and not a missing one.
      return std::optional<Groups>(Groups{std::string(input.substr(prefix.size()))});
    }
    case Component::Shortcut::none:
      break;
  }
  // The extra one counts the position after the last byte, so an empty input still has a cost. For
  // 99 bytes and a weight of 9 the estimate is 100 * 10 = 1000, and a lookahead raises it to 1000
  // * 100 = 100000.
  const std::size_t length = input.size() + 1;
  std::size_t work = length * (component.weight + 1);
  // A product already over the limit is left alone: it fails the next test anyway, and multiplying
  // it again could wrap round to a small number.
  if (component.has_lookahead) work = work > max_match_work ? work : work * length;
  if (work > max_match_work) {
    return fail("input of " + std::to_string(input.size()) +
                " bytes is too long to match against this pattern");
  }
  // A linear match visits each state once (a few steps each); otherwise the budget bounds the
  // backtracking.
  const std::size_t steps =
      component.backtracking->is_linear() ? 8 * max_match_work : max_match_work;
  // An engine error is passed on as an error, apart from "no match", because the question was not
  // answered.
  auto matched = component.backtracking->match(input, steps);
  if (!matched) return Unexpected{matched.error()};
  if (!matched->has_value()) return std::optional<Groups>();
  if (!want_groups) return std::optional<Groups>(Groups{});
  // Each slot's begin and end in the input, nothing when it took no part.
  ecmascript::BacktrackingRegex::Captures slots = std::move(**matched);
  // By ECMAScript's numbering, which the translation's slots may not keep.
  const std::size_t capture_count = component.capture_slots.size() - 1;
  // Entry 0 stays unused, so that n is the ECMAScript capture number throughout.
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> captures(capture_count + 1);
  for (std::size_t n = 1; n <= capture_count; ++n) {
    const std::size_t slot = component.capture_slots[n];
    if (slot < slots.size()) captures[n] = slots[slot];
  }
  // ECMAScript discards an optional iteration that consumed nothing, along with the captures set
  // inside it. For (a*)? on an empty input, a span from 0 to 0 for group 1 has to be cleared, so
  // that the group counts as not having taken part.
  for (const ecmascript::OptionalIteration& iteration : component.optional_iterations) {
    const auto& span = iteration.slot < slots.size() ? slots[iteration.slot] : std::nullopt;
    // Only an iteration with equal begin and end is cleared; one that consumed text keeps its
    // captures.
    if (!span || span->first != span->second) continue;
    for (std::size_t n = iteration.first_capture; n <= iteration.last_capture; ++n) {
      captures[n].reset();
    }
  }
  Groups groups;
  groups.reserve(component.group_names.size());
  // Names count from 0 and captures from 1, so the name at index - 1 goes with capture index.
  for (std::size_t index = 1; index <= component.group_names.size(); ++index) {
    if (index < captures.size() && captures[index]) {
      groups.emplace_back(std::string(
          input.substr(captures[index]->first, captures[index]->second - captures[index]->first)));
    } else {
      // A group that took no part is stored without a value, so callers can tell it from one that
      // matched an empty string.
      groups.emplace_back(std::nullopt);
    }
  }
  return std::optional<Groups>(std::move(groups));
}

// Parses the text into parts, with encode canonicalizing the fixed text, and derives both the
// expression and the normalized pattern string from them. Then it either settles on a shortcut or
// translates and compiles the expression; a failure in one of these steps fails the component.
Result<Component> compile_component(std::string_view input, const pattern::EncodingCallback& encode,
                                    const Options& options) {
  // Checked here as well as in parse_constructor_string, because init records do not pass through
  // that function and process_init can lengthen a pathname with the base URL's directory.
  if (input.size() > max_pattern_length) {
    return fail("pattern component longer than " + std::to_string(max_pattern_length) + " bytes");
  }
  Result<std::vector<Part>> parts = pattern::parse_pattern_string(input, options, encode);
  if (!parts) return Unexpected{parts.error()};
  auto [source, names] = pattern::generate_regexp(*parts, options);

  Component component;
  component.ignore_case = options.ignore_case;
  component.pattern_string = pattern::generate_pattern_string(*parts, options);
  component.group_names = std::move(names);
  // Asks the parts and not the expression, where wildcards and named groups are captures as well.
  component.has_regexp_groups = std::any_of(
      parts->begin(), parts->end(), [](const Part& part) { return part.type == PartType::regexp; });

  // Fixed text, then optionally one plain wildcard at the end.
  const auto is_plain_fixed = [](const Part& part) {
    // A modifier makes fixed text optional or repeated, as in "{ab}?", which a plain comparison
    // cannot express.
    return part.type == PartType::fixed_text && part.modifier == PartModifier::none;
  };
  // A wildcard with a suffix, as in "{*.js}", or with a modifier goes to the engine, since taking
  // the whole rest of the input would be wrong for it.
  const bool ends_in_wildcard = !parts->empty() && parts->back().type == PartType::full_wildcard &&
                                parts->back().modifier == PartModifier::none &&
                                parts->back().suffix.empty();
  const auto fixed_end = ends_in_wildcard ? parts->end() - 1 : parts->end();
  // An empty pattern has no parts, so it passes this test and becomes an exact match on the empty
  // string.
  if (std::all_of(parts->begin(), fixed_end, is_plain_fixed)) {
    for (auto part = parts->begin(); part != fixed_end; ++part) component.exact_text += part->value;
    if (ends_in_wildcard) component.exact_text += parts->back().prefix;
    // The shortcuts fold ASCII letters only. Under ignore_case, text such as "é" needs the engine
    // to be compared with "É".
    if (!options.ignore_case || is_ascii(component.exact_text)) {
      component.shortcut = ends_in_wildcard ? Component::Shortcut::prefix_then_everything
                                            : Component::Shortcut::exact;
    }
  }

  // Kept for a shortcut too, although matching does not use it then.
  component.regexp_source = std::move(source);
  if (component.shortcut == Component::Shortcut::none) {
    Result<ecmascript::Translation> translation =
        ecmascript::translate(component.regexp_source, options.ignore_case);
    if (!translation) return Unexpected{translation.error()};
    component.weight = translation->weight;
    component.has_lookahead = translation->has_lookahead;
    component.capture_slots = std::move(translation->capture_slots);
    component.optional_iterations = std::move(translation->optional_iterations);
    // One engine for every expression: linear where it can be, on a step budget where not.
    Result<ecmascript::BacktrackingRegex> backtracking = ecmascript::BacktrackingRegex::compile(
        translation->source, translation->slot_count, options.ignore_case);
    if (!backtracking) return Unexpected{backtracking.error()};
    component.backtracking.emplace(std::move(*backtracking));
  }
  return component;
}

// Runs the compiled pattern on each special scheme, because a protocol can itself be a pattern:
// "http{s}?" is no scheme name to look up, yet it matches "http" and "https". An engine error
// counts as no match.
bool protocol_component_matches_special_scheme(const Component& component) {
  return std::any_of(special_schemes.begin(), special_schemes.end(), [&](std::string_view scheme) {
    Result<std::optional<Groups>> match = match_component(component, scheme);
    return match && match->has_value();
  });
}

// Canonicalization of fixed text, per component, through the URL parser.

Result<std::string> canonicalize_protocol(std::string_view value) {
  // Empty text has to return early, since "://dummy.test" has no scheme and would fail to parse.
  if (value.empty()) return std::string();
  // The dummy host completes a URL for the parser, and only the scheme is kept: "HTTPS" becomes
  // "https", while "1x" fails because a scheme starts with a letter.
  Result<Url> parsed = parse(std::string(value) + "://dummy.test");
  if (!parsed) return fail("invalid protocol '" + std::string(value) + "'");
  return parsed->scheme;
}

// Encoding has no failure case; the Result return type gives this the same shape as the other
// canonicalizers, as apply and the encoding callbacks need.
Result<std::string> canonicalize_username(std::string_view value) {
  return percent_encode(value, EncodeSet::userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return percent_encode(value, EncodeSet::userinfo);
}

// The hostname state of the URL parser with a state override: ASCII tab and newline are
// ignored, the host ends at "/", "?", "#" or (a special URL's host) "\\", and a ":" outside
// brackets is an error. The host is
// parsed as a special URL's host (domain to ASCII, IP addresses), as the major engines do, so
// that "EXAMPLE.com" and "café.com" canonicalize like the URLs they are matched against; with
// a protocol that is not special it stays an opaque host.
Result<std::string> canonicalize_hostname(std::string_view value,
                                          std::optional<std::string_view> protocol = std::nullopt) {
  if (value.empty()) return std::string();
  // A missing or empty protocol is treated like a special one. Fixed host text in a pattern is
  // canonicalized without a protocol, so it takes the path below.
  if (protocol && !protocol->empty() && !is_special_scheme(*protocol)) {
    Url dummy;
    dummy.scheme = std::string(*protocol);
    if (!parse_with_state_override(value, dummy, State::hostname)) {
      return fail("invalid hostname '" + std::string(value) + "'");
    }
    return dummy.host ? dummy.host->text : std::string();
  }
  std::string buffer;
  bool inside_brackets = false;
  for (char c : value) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == ':' && !inside_brackets) return fail("invalid hostname '" + std::string(value) + "'");
    // Tracking the brackets keeps the colons of "[::1]" as part of the address instead of
    // rejecting them.
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer.push_back(c);
  }
  // Reached by text that is not empty but holds no host, such as "/a" or a single tab.
  if (buffer.empty()) return fail("invalid hostname '" + std::string(value) + "'");
  Result<Host> host = parse_host(buffer, false);
  if (!host) return fail("invalid hostname '" + std::string(value) + "': " + host.error().message);
  return host->text;
}

// Checks characters and does not parse an address, because fixed text in a pattern can be a mere
// piece of one: "[*::1]" leaves "[" and "::1]". Lower case is what the host serializer writes, so
// "DB8" becomes "db8".
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    if (!text::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return fail("invalid IPv6 hostname '" + std::string(value) + "'");
    }
    result.push_back(text::ascii_lower(c));
  }
  return result;
}

// The port state of the URL parser with a state override: ASCII tab and newline are ignored,
// digits are read up to the first other character, and at least one digit is required.
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol = std::nullopt) {
  if (value.empty()) return std::string();
  std::uint32_t port = 0;
  std::size_t digits = 0;
  for (char c : value) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c < '0' || c > '9') break;
    // The range test follows each digit, so port is at most 65535 before the multiplication and at
    // most 655359 after it. That fits in 32 bits however long the input is.
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    ++digits;
    if (port > 65535) return fail("port '" + std::string(value) + "' is out of range");
  }
  if (digits == 0) return fail("invalid port '" + std::string(value) + "'");
  // A URL record does not store its scheme's default port, so "443" with "https" becomes the empty
  // string. Without a protocol the number is kept.
  if (protocol && default_port(*protocol) == port) return std::string();
  // Writing the number out again drops leading zeros: "0080" gives "80".
  return std::to_string(port);
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // Fixed text can begin in the middle of a path. The slash keeps the parser from adding one that
  // would stay in the result, and the dash keeps leading dots from being read as a dot segment:
  // ".." is parsed as "/-.." and is ".." again once two characters are cut off.
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  Url dummy;
  if (!parse_with_state_override(modified, dummy, State::path_start)) {
    return fail("invalid pathname '" + std::string(value) + "'");
  }
  std::string result = serialize_path(dummy);
  if (!leading_slash) result.erase(0, std::min<std::size_t>(2, result.size()));
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy;
  // Setting an empty opaque path, where unset would mean a path of segments, makes serialize_path
  // write the text that the parser appends here.
  dummy.opaque_path = std::string();
  if (!parse_with_state_override(value, dummy, State::opaque_path)) {
    return fail("invalid pathname '" + std::string(value) + "'");
  }
  return serialize_path(dummy);
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy;
  // The query state appends to what is there, so it starts from an empty string and the result is
  // the value alone.
  dummy.query = std::string();
  if (!parse_with_state_override(value, dummy, State::query)) {
    return fail("invalid search '" + std::string(value) + "'");
  }
  return dummy.query.value_or(std::string());
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy;
  dummy.fragment = std::string();
  if (!parse_with_state_override(value, dummy, State::fragment)) {
    return fail("invalid hash '" + std::string(value) + "'");
  }
  return dummy.fragment.value_or(std::string());
}

// The text is still pattern syntax at this point, so the bracket may sit behind "{" or a
// backslash, as in "{[::1]}". A single character cannot be an address and is turned down first.
bool hostname_pattern_is_ipv6(std::string_view value) {
  if (value.size() < 2) return false;
  return value[0] == '[' || ((value[0] == '{' || value[0] == '\\') && value[1] == '[');
}

// A pattern may write its first slash as "\/" or "{/", and both count as absolute. In a URL those
// characters have no such meaning, so only a real leading slash does.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Escaping makes a "*" or "(" from the base URL stand for itself in the pattern instead of turning
// into syntax.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return pattern::escape_pattern_string(input);
}

// The standard's "process a URLPatternInit": fills components from the base URL, then applies
// (and for URLs, canonicalizes) the record's own components.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    UrlPatternInit result) {
  // Lives beyond the block below because a relative pathname is resolved against it later.
  std::optional<Url> base;
  if (init.base_url) {
    Result<Url> parsed = parse(*init.base_url);
    if (!parsed) return fail("invalid base URL '" + *init.base_url + "'");
    base = std::move(*parsed);
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    const bool has_pathname = init.pathname.has_value();
    const bool has_search = init.search.has_value();
    if (!has_protocol) result.protocol = process_base_url_string(base->scheme, type);
    // A pattern does not inherit credentials. They stay unset and later become "*", so a user name
    // in the base URL does not narrow what matches.
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username) {
      result.username = process_base_url_string(base->username, type);
    }
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base->password, type);
    }
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base->host ? base->host->text : "", type);
    }
    if (!has_protocol && !has_hostname && !has_port) {
      // A base without a port gives an empty string, not an unset value, which would become "*"
      // and accept other ports.
      result.port = base->port ? std::to_string(*base->port) : std::string();
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(serialize_path(*base), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base->query.value_or(""), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !init.hash) {
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
  }

  const bool pattern_type = type == InitType::pattern;
  // An absent value leaves target as inherited or as preset by the caller. Pattern text is copied
  // unchanged, since canonicalizing it whole would damage its syntax; compile_component does that
  // later for the fixed parts.
  auto apply = [&](const std::optional<std::string>& value, std::optional<std::string>& target,
                   auto canonicalize) -> Result<void> {
    if (!value) return {};
    if (pattern_type) {
      target = *value;
      return {};
    }
    Result<std::string> canonical = canonicalize(*value);
    if (!canonical) return Unexpected{canonical.error()};
    target = std::move(*canonical);
    return {};
  };
  // The protocol without a trailing ':', the search without a leading '?', the hash without
  // a leading '#'.
  const auto without = [](const std::optional<std::string>& value, bool leading,
                          char mark) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    std::string_view text = *value;
    if (leading && text.starts_with(mark)) text.remove_prefix(1);
    if (!leading && text.ends_with(mark)) text.remove_suffix(1);
    return std::string(text);
  };
  if (auto r = apply(without(init.protocol, false, ':'), result.protocol, canonicalize_protocol);
      !r) {
    return Unexpected{r.error()};
  }
  if (auto r = apply(init.username, result.username, canonicalize_username); !r) {
    return Unexpected{r.error()};
  }
  if (auto r = apply(init.password, result.password, canonicalize_password); !r) {
    return Unexpected{r.error()};
  }
  // Read after the protocol has been applied, so it is the record's own or else the base URL's.
  // Hostname, port and pathname depend on it and have to be handled after this point.
  const std::string protocol = result.protocol.value_or("");
  if (auto r = apply(init.hostname, result.hostname,
                     [&](std::string_view v) { return canonicalize_hostname(v, protocol); });
      !r) {
    return Unexpected{r.error()};
  }
  if (auto r = apply(init.port, result.port,
                     [&](std::string_view v) { return canonicalize_port(v, protocol); });
      !r) {
    return Unexpected{r.error()};
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname replaces what follows the last slash of the base path: "/a/b" and "c"
    // give "/a/c". An opaque base path has no directory, so the value is then used as it is.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      // Escaped before joining, so that only the record's own half is read as pattern syntax.
      const std::string base_path = process_base_url_string(serialize_path(*base), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (pattern_type) {
      result.pathname = std::move(pathname);
    } else {
      // Without a protocol the path is taken as a list of segments, as for a special scheme.
      Result<std::string> canonical = (protocol.empty() || is_special_scheme(protocol))
                                          ? canonicalize_pathname(pathname)
                                          : canonicalize_opaque_pathname(pathname);
      if (!canonical) return Unexpected{canonical.error()};
      result.pathname = std::move(*canonical);
    }
  }
  if (auto r = apply(without(init.search, true, '?'), result.search, canonicalize_search); !r) {
    return Unexpected{r.error()};
  }
  if (auto r = apply(without(init.hash, true, '#'), result.hash, canonicalize_hash); !r) {
    return Unexpected{r.error()};
  }
  return result;
}

// Used for init records, which arrive unprocessed; the functions that take pattern strings or URLs
// as text call utf8::sanitize themselves.
UrlPatternInit sanitized(const UrlPatternInit& init) {
  UrlPatternInit out;
  auto clean = [](const std::optional<std::string>& value) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    return utf8::sanitize(*value);
  };
  out.protocol = clean(init.protocol);
  out.username = clean(init.username);
  out.password = clean(init.password);
  out.hostname = clean(init.hostname);
  out.port = clean(init.port);
  out.pathname = clean(init.pathname);
  out.search = clean(init.search);
  out.hash = clean(init.hash);
  out.base_url = clean(init.base_url);
  return out;
}

// A URL record's component values as URL Pattern matches them; the path and port are written
// into storage, the rest refer into the record.
struct UrlValues {
  // Has to stay declared before views, like pathname: members are initialized in declaration
  // order, and views points into both strings.
  std::string port;
  std::string pathname;
  // Follows the order of components_, which match pairs by index. The Url given to the constructor
  // has to outlive this object.
  std::array<std::string_view, url_component_count> views;

  explicit UrlValues(const Url& url)
      : port(url.port ? std::to_string(*url.port) : std::string()),
        pathname(serialize_path(url)),
        views{url.scheme,
              url.username,
              url.password,
              url.host ? std::string_view(url.host->text) : std::string_view(),
              port,
              pathname,
              url.query ? std::string_view(*url.query) : std::string_view(),
              url.fragment ? std::string_view(*url.fragment) : std::string_view()} {}
  // The views of a copy would still point into the strings of the original object.
  UrlValues(const UrlValues&) = delete;
  UrlValues& operator=(const UrlValues&) = delete;
};

// The constructor-string parser: a state machine over the lenient token list that cuts the
// string into components.
class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input) : input_(input) {}

  Result<UrlPatternInit> run() {
    Result<std::vector<Token>> tokens = pattern::tokenize(input_, pattern::TokenizePolicy::lenient);
    if (!tokens) return Unexpected{tokens.error()};
    tokens_ = std::move(*tokens);
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        // No colon ended a protocol, so the string is relative. The first token then tells whether
        // it is a hash, a search or a pathname.
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      if (is_group_open()) {
        // Tokens between braces are passed over at every depth, so a ":" or "/" in there does not
        // end a component.
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      if (!step()) return fail(message_);
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
  };

  // Looks at the current token and changes state if it is a separator; other tokens simply stay
  // part of the component. It returns false only when the protocol does not compile.
  bool step() {
    switch (state_) {
      case State::init:
        // The colon shows that there is a protocol. The tokens are then read again in the protocol
        // state, which stores it on reaching the same colon.
        if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_protocol_suffix()) {
          // Has to run before change_state, while component_start_ and token_index_ still enclose
          // the protocol.
          if (!compute_protocol_matches_special_scheme()) return false;
          State next = State::pathname;
          std::size_t skip = 1;
          // Two slashes lead to an authority whatever the scheme, and a special scheme has one
          // even without them: "https:example.com" has a host, while "data:foo" goes on to the
          // pathname. Three tokens are skipped for "://", one for a lone colon.
          if (next_is_authority_slashes()) {
            next = State::authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next = State::authority;
          }
          change_state(next, skip);
        }
        break;
      case State::authority:
        // Only finds out whether credentials come first. An "@" proves that they do, and the start
        // of a path, search or hash that they do not; either way the scan returns to the start of
        // the authority, and nothing is stored yet.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_password_prefix()) {
          change_state(State::password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_identity_terminator()) change_state(State::hostname, 1);
        break;
      case State::hostname:
        // A colon starts the port only outside brackets, so "[::1]:80" is split at its last colon.
        if (is_ipv6_open()) {
          ++ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          // The test keeps an unmatched "]" from wrapping the unsigned depth round to a huge
          // number, after which no port would be recognized.
          if (ipv6_bracket_depth_ > 0) --ipv6_bracket_depth_;
        } else if (is_port_prefix() && ipv6_bracket_depth_ == 0) {
          change_state(State::port, 1);
        } else if (is_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      // The hash takes the rest of the string, so only the end token closes it.
      case State::hash:
      case State::done:
        break;
    }
    return true;
  }

  // Stores the component that ends at the current token, fills in the ones jumped over and moves
  // on past skip tokens. The component is cut out between component_start_ and token_index_, so
  // storing has to come before either of them moves.
  void change_state(State new_state, std::size_t skip) {
    if (state_ != State::init && state_ != State::authority && state_ != State::done) {
      component_for(state_) = make_component_string();
    }
    if (state_ != State::init && new_state != State::done) {
      const bool before_host = state_ == State::protocol || state_ == State::authority ||
                               state_ == State::username || state_ == State::password;
      if (before_host &&
          (new_state == State::port || new_state == State::pathname || new_state == State::search ||
           new_state == State::hash) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      const bool before_path = before_host || state_ == State::hostname || state_ == State::port;
      if (before_path && (new_state == State::search || new_state == State::hash) &&
          !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      const bool before_search = before_path || state_ == State::pathname;
      if (before_search && new_state == State::hash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    // The index already points at the next token to read, so the loop in run must add nothing to
    // it.
    token_increment_ = 0;
  }

  std::optional<std::string>& component_for(State state) {
    switch (state) {
      case State::protocol:
        return result_.protocol;
      case State::username:
        return result_.username;
      case State::password:
        return result_.password;
      case State::hostname:
        return result_.hostname;
      case State::port:
        return result_.port;
      case State::pathname:
        return result_.pathname;
      case State::search:
        return result_.search;
      // Reached for hash alone, since change_state does not ask for init, authority or done.
      default:
        return result_.hash;
    }
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  // Unlike change_state, this stores nothing and keeps component_start_, so the same tokens are
  // read again under the new state.
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Looking ahead can run past the list, and the last token then stands in. The list must not be
  // empty, which the loop condition in run ensures.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // Checks the type as well as the value, so a character that belongs to pattern syntax is not
  // taken for a separator. An escaped character counts the same as a plain one.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_character ||
           token.type == TokenType::invalid_character;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_search_prefix() const {
    // A "?" after a name, a regexp, a closing brace or an asterisk is a modifier, as in "/:id?";
    // elsewhere, as in "/a?b", it starts the search. Escaping it settles the matter, because this
    // first test accepts it whatever comes before.
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::name || previous == TokenType::regexp ||
             previous == TokenType::close || previous == TokenType::asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // Cut from the input by offset and not joined from token values, so that escapes, braces and
  // names reach compile_component with their syntax intact.
  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, token.index - start));
  }

  // Compiles the protocol just to learn this one fact; create_from_init compiles it again for the
  // pattern itself. The reason for a failure goes into message_, since step can only return a
  // bool.
  bool compute_protocol_matches_special_scheme() {
    Result<Component> component =
        compile_component(make_component_string(), canonicalize_protocol, pattern::default_options);
    if (!component) {
      message_ = component.error().message;
      return false;
    }
    protocol_matches_special_scheme_ = protocol_component_matches_special_scheme(*component);
    return true;
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // A token index, not an offset into the input; make_component_string converts it.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  std::size_t ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
  std::string message_;
};

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  // The parser holds a view of this string, so it has to live until run returns. The resulting
  // record owns its strings.
  const std::string text = utf8::sanitize(input);
  if (text.size() > max_pattern_length) {
    return fail("pattern longer than " + std::to_string(max_pattern_length) + " bytes");
  }
  return ConstructorStringParser(text).run();
}

Result<UrlPattern> UrlPattern::create(std::string_view pattern_text,
                                      const UrlPatternOptions& options) {
  Result<UrlPatternInit> init = parse_constructor_string(pattern_text);
  if (!init) return Unexpected{init.error()};
  // The protocol is unset when the parser reached the end of the string in its init state.
  if (!init->protocol) {
    return fail("a relative pattern needs a base URL: '" + std::string(pattern_text) + "'");
  }
  return create_from_init(*init, options);
}

Result<UrlPattern> UrlPattern::create(std::string_view pattern_text, std::string_view base_url,
                                      const UrlPatternOptions& options) {
  Result<UrlPatternInit> init = parse_constructor_string(pattern_text);
  if (!init) return Unexpected{init.error()};
  init->base_url = utf8::sanitize(base_url);
  return create_from_init(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init,
                                      const UrlPatternOptions& options) {
  return create_from_init(sanitized(init), options);
}

Result<UrlPattern> UrlPattern::create_from_init(const UrlPatternInit& init,
                                                const UrlPatternOptions& options) {
  Result<UrlPatternInit> processed = process_init(init, InitType::pattern, UrlPatternInit{});
  if (!processed) return Unexpected{processed.error()};
  std::array<std::optional<std::string>*, url_component_count> fields = {
      &processed->protocol, &processed->username, &processed->password, &processed->hostname,
      &processed->port,     &processed->pathname, &processed->search,   &processed->hash};
  // What neither the record nor the base supplied matches everything. An empty string counts as
  // supplied and is kept.
  for (std::optional<std::string>* field : fields) {
    if (!*field) *field = "*";
  }
  // A URL on its default port has no port in its record, so "https" with "443" is compiled with an
  // empty port or it would match nothing. The protocol has to be a literal scheme: "http{s}?" with
  // "443" keeps its port.
  if (const auto port = default_port(*processed->protocol);
      port && is_special_scheme(*processed->protocol) &&
      *processed->port == std::to_string(*port)) {
    processed->port = std::string();
  }

  // The caller's ignore_case reaches pathname, search and hash; the other components are compiled
  // with the shared options unchanged.
  Options case_options = pattern::default_options;
  case_options.ignore_case = options.ignore_case;

  UrlPattern result;
  auto compile = [&](UrlComponent which, const std::string& input,
                     const pattern::EncodingCallback& encode,
                     const Options& compile_options) -> Result<void> {
    Result<Component> component = compile_component(input, encode, compile_options);
    if (!component) return Unexpected{component.error()};
    result.components_[static_cast<std::size_t>(which)] =
        std::make_shared<const Component>(std::move(*component));
    return {};
  };
  // The lambda is needed because canonicalize_port has a second, defaulted parameter, which a
  // callback of one argument cannot leave out.
  const pattern::EncodingCallback port_encoder = [](std::string_view v) {
    return canonicalize_port(v);
  };
  if (auto r = compile(UrlComponent::protocol, *processed->protocol, canonicalize_protocol,
                       pattern::default_options);
      !r) {
    return Unexpected{r.error()};
  }
  if (auto r = compile(UrlComponent::username, *processed->username, canonicalize_username,
                       pattern::default_options);
      !r) {
    return Unexpected{r.error()};
  }
  if (auto r = compile(UrlComponent::password, *processed->password, canonicalize_password,
                       pattern::default_options);
      !r) {
    return Unexpected{r.error()};
  }
  // Decided on the whole hostname, because the encoder is handed separate pieces of fixed text and
  // cannot tell that they belong to an address.
  const bool ipv6 = hostname_pattern_is_ipv6(*processed->hostname);
  if (auto r = compile(UrlComponent::hostname, *processed->hostname,
                       ipv6 ? pattern::EncodingCallback(canonicalize_ipv6_hostname)
                            : pattern::EncodingCallback(
                                  [](std::string_view v) { return canonicalize_hostname(v); }),
                       pattern::hostname_options);
      !r) {
    return Unexpected{r.error()};
  }
  if (auto r =
          compile(UrlComponent::port, *processed->port, port_encoder, pattern::default_options);
      !r) {
    return Unexpected{r.error()};
  }
  const Component& protocol_component =
      *result.components_[static_cast<std::size_t>(UrlComponent::protocol)];
  // The compiled protocol is tried out, not its text compared, so "http{s}?" and "*" also get the
  // pathname rules of special schemes.
  if (protocol_component_matches_special_scheme(protocol_component)) {
    Options path_options = pattern::pathname_options;
    path_options.ignore_case = options.ignore_case;
    if (auto r = compile(UrlComponent::pathname, *processed->pathname, canonicalize_pathname,
                         path_options);
        !r) {
      return Unexpected{r.error()};
    }
  } else if (auto r = compile(UrlComponent::pathname, *processed->pathname,
                              canonicalize_opaque_pathname, case_options);
             !r) {
    return Unexpected{r.error()};
  }
  if (auto r = compile(UrlComponent::search, *processed->search, canonicalize_search, case_options);
      !r) {
    return Unexpected{r.error()};
  }
  if (auto r = compile(UrlComponent::hash, *processed->hash, canonicalize_hash, case_options); !r) {
    return Unexpected{r.error()};
  }
  return result;
}

const std::string& UrlPattern::component_pattern(UrlComponent component) const {
  // Relies on create_from_init having filled every slot before it returns a pattern.
  return components_[static_cast<std::size_t>(component)]->pattern_string;
}

bool UrlPattern::has_regexp_groups() const {
  return std::any_of(components_.begin(), components_.end(),
                     [](const auto& component) { return component->has_regexp_groups; });
}

// Returns at the first mismatch or error without running the components after it. Position i has
// to mean the same component in values, components_ and targets.
Result<std::optional<UrlPatternResult>> UrlPattern::match(
    const std::array<std::string_view, url_component_count>& values,
    std::vector<UrlPatternInput> inputs, bool want_groups) const {
  std::array<Groups, url_component_count> groups;
  for (std::size_t i = 0; i < url_component_count; ++i) {
    Result<std::optional<Groups>> matched =
        match_component(*components_[i], values[i], want_groups);
    if (!matched) return Unexpected{matched.error()};
    if (!matched->has_value()) return std::optional<UrlPatternResult>();
    groups[i] = std::move(**matched);
  }
  UrlPatternResult result;
  // Without want_groups the result stays blank, and only its presence says that the URL matched.
  if (want_groups) {
    result.inputs = std::move(inputs);
    std::array<UrlPatternComponentResult*, url_component_count> targets = {
        &result.protocol, &result.username, &result.password, &result.hostname,
        &result.port,     &result.pathname, &result.search,   &result.hash};
    for (std::size_t i = 0; i < url_component_count; ++i) {
      targets[i]->input = std::string(values[i]);
      const std::vector<std::string>& names = components_[i]->group_names;
      for (std::size_t g = 0; g < names.size() && g < groups[i].size(); ++g) {
        targets[i]->groups.emplace_back(names[g], std::move(groups[i][g]));
      }
    }
  }
  return std::optional<UrlPatternResult>(std::move(result));
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  // Holds the caller's input as given, so the result reports that and not the sanitized text used
  // for matching.
  std::vector<UrlPatternInput> inputs{input};
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    if (base_url) return fail("a base URL cannot be given together with an init record");
    // Components the record leaves out count as empty, so "*" accepts them and fixed text does
    // not. Presetting them all also guarantees that the dereferences below find a value.
    UrlPatternInit empty;
    for (auto* field : {&empty.protocol, &empty.username, &empty.password, &empty.hostname,
                        &empty.port, &empty.pathname, &empty.search, &empty.hash}) {
      *field = std::string();
    }
    Result<UrlPatternInit> processed = process_init(sanitized(*init), InitType::url, empty);
    // Input that cannot be processed is reported as no match, not as an error; the same goes for a
    // base URL or URL string that does not parse.
    if (!processed) return std::optional<UrlPatternResult>();
    // These views point into processed, which has to stay alive until match returns.
    const std::array<std::string_view, url_component_count> values = {
        *processed->protocol, *processed->username, *processed->password, *processed->hostname,
        *processed->port,     *processed->pathname, *processed->search,   *processed->hash};
    return match(values, std::move(inputs), true);
  }
  const std::string text = utf8::sanitize(std::get<std::string>(input));
  std::optional<Url> base;
  if (base_url) {
    Result<Url> parsed_base = parse(utf8::sanitize(*base_url));
    if (!parsed_base) return std::optional<UrlPatternResult>();
    base = std::move(*parsed_base);
    inputs.emplace_back(std::string(*base_url));
  }
  Result<Url> parsed = parse(text, base ? &*base : nullptr);
  if (!parsed) return std::optional<UrlPatternResult>();
  const UrlValues values(*parsed);
  return match(values.views, std::move(inputs), true);
}

Result<bool> UrlPattern::test(const UrlPatternInput& input,
                              std::optional<std::string_view> base_url) const {
  // Goes through exec, so groups are collected and then dropped; the overload for a parsed Url
  // skips that work.
  Result<std::optional<UrlPatternResult>> result = exec(input, base_url);
  if (!result) return Unexpected{result.error()};
  return result->has_value();
}

Result<bool> UrlPattern::test(const Url& url) const {
  const UrlValues values(url);
  // The record is already parsed, so nothing is left to fail except the matching itself, on its
  // length limit or in the engine.
  Result<std::optional<UrlPatternResult>> result = match(values.views, {}, false);
  if (!result) return Unexpected{result.error()};
  return result->has_value();
}

}  // namespace tavrolinde::url
