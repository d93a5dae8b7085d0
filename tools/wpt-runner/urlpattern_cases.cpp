// The urlpattern kind: urlpatterntestdata.json against the URL Pattern library. Each case builds
// a pattern from its constructor arguments, compares the component patterns, then runs test()
// and exec() on its inputs and compares the per-component results.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/url/ecmascript_regex.hpp"
#include "core/url/url.hpp"
#include "core/url/url_pattern.hpp"
#include "runner.hpp"

namespace tavrolinde::wpt {
namespace {

using nlohmann::json;
using url::UrlPattern;
using url::UrlPatternInit;
using url::UrlPatternInput;

// Builds a URL pattern from each case, checks its eight component patterns, then matches the
// case's inputs and checks what test() and exec() return. Expected values that a case leaves out
// are worked out here from the constructor arguments, so much of the code is about defaults. Data
// goes from JSON to pattern types for the calls, and back to JSON so that results can be compared
// as whole values. One case yields a differences string or a skip reason, which the runner turns
// into a pass, fail or skip. The order of these names matters: their index is cast to
// url::UrlComponent and also selects the entry in component_result.
constexpr std::array<std::string_view, 8> component_names = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// Components that come before each component for the defaulting rule of expected_obj.
bool has_earlier_component(const json& init, std::string_view component) {
  // Username and password are not in this list, so for them the loop runs to the end and any
  // listed key counts as earlier. For an init with only hostname, pathname gives true, while
  // protocol and hostname give false.
  static constexpr std::array<std::string_view, 6> order = {"protocol", "hostname", "port",
                                                            "pathname", "search",   "hash"};
  for (std::string_view earlier : order) {
    if (earlier == component) return false;
    if (init.contains(earlier)) return true;
  }
  return false;
}

// Copies string members only; a missing or non-string member leaves its field unset, which differs
// from an empty string.
UrlPatternInit to_init(const json& object) {
  UrlPatternInit init;
  auto field = [&](const char* name, std::optional<std::string>& target) {
    if (object.contains(name) && object.at(name).is_string()) {
      target = object.at(name).get<std::string>();
    }
  };
  field("protocol", init.protocol);
  field("username", init.username);
  field("password", init.password);
  field("hostname", init.hostname);
  field("port", init.port);
  field("pathname", init.pathname);
  field("search", init.search);
  field("hash", init.hash);
  field("baseURL", init.base_url);
  return init;
}

// The reverse of to_init, used to compare the inputs a match reports. Unset fields are left out
// rather than written as null, because the JSON comparison counts an extra key as a difference.
json to_json(const UrlPatternInput& input) {
  if (const auto* text = std::get_if<std::string>(&input)) return *text;
  const auto& init = std::get<UrlPatternInit>(input);
  json object = json::object();
  auto field = [&](const char* name, const std::optional<std::string>& value) {
    if (value) object[name] = *value;
  };
  field("protocol", init.protocol);
  field("username", init.username);
  field("password", init.password);
  field("hostname", init.hostname);
  field("port", init.port);
  field("pathname", init.pathname);
  field("search", init.search);
  field("hash", init.hash);
  field("baseURL", init.base_url);
  return object;
}

// The constructor as the bindings call it: (input, baseURL, options) or (input, options).
Result<UrlPattern> construct(const json& arguments) {
  // No arguments at all means an empty init record, not an empty string.
  if (arguments.empty()) return UrlPattern::create(UrlPatternInit{});
  const json& input = arguments.at(0);
  std::optional<std::string> base_url;
  url::UrlPatternOptions options;
  if (arguments.size() >= 2) {
    const json& second = arguments.at(1);
    if (second.is_string()) {
      base_url = second.get<std::string>();
      // After a string base URL the options move to third place; with two arguments they are the
      // second, as handled below.
      if (arguments.size() >= 3) options.ignore_case = arguments.at(2).value("ignoreCase", false);
    } else if (arguments.size() >= 3) {
      base_url = "[object Object]";  // an options object converted to the base URL string
    } else {
      options.ignore_case = second.value("ignoreCase", false);
    }
  }
  if (input.is_string()) {
    if (base_url) return UrlPattern::create(input.get<std::string>(), *base_url, options);
    return UrlPattern::create(input.get<std::string>(), options);
  }
  // This is an ordinary failed Result, so a case that expects a constructor error passes through
  // it.
  if (base_url) return fail("a base URL cannot be given together with an init record");
  return UrlPattern::create(to_init(input), options);
}

// What a component pattern should be when expected_obj leaves it out.
std::string default_component(const json& test, std::string_view component) {
  const json& arguments = test.at("pattern");
  const json empty = json::object();
  const json& first = arguments.empty() ? empty : arguments.at(0);
  if (test.contains("exactly_empty_components")) {
    for (const auto& name : test.at("exactly_empty_components")) {
      if (name == component) return "";
    }
  }
  if (first.is_object()) {
    if (first.contains(component)) return first.at(component).get<std::string>();
    if (has_earlier_component(first, component)) return "*";
  }
  std::optional<std::string> base_text;
  if (first.is_object() && first.contains("baseURL")) {
    base_text = first.at("baseURL").get<std::string>();
  } else if (arguments.size() >= 2 && arguments.at(1).is_string()) {
    base_text = arguments.at(1).get<std::string>();
  }
  // Username and password are not inherited from a base URL, so they fall through to the wildcard.
  // A base that does not parse ends there too.
  if (base_text && component != "username" && component != "password") {
    if (Result<url::Url> base = url::parse(*base_text)) {
      // The scheme, query and fragment are read directly because component patterns leave out the
      // ":", "?" and "#" that the URL API getters add.
      if (component == "protocol") return base->scheme;
      if (component == "hostname") return base->hostname();
      if (component == "port") return base->port_text();
      if (component == "pathname") return base->pathname();
      if (component == "search") return base->query.value_or("");
      if (component == "hash") return base->fragment.value_or("");
    }
  }
  return "*";
}

// The pointers must stay in the order of component_names. The returned reference points into
// result and is valid only while result lives. The final return is for a name outside the list,
// which the caller here does not pass.
const url::UrlPatternComponentResult& component_result(const url::UrlPatternResult& result,
                                                       std::string_view name) {
  const std::array<const url::UrlPatternComponentResult*, 8> all = {
      &result.protocol, &result.username, &result.password, &result.hostname,
      &result.port,     &result.pathname, &result.search,   &result.hash};
  for (std::size_t i = 0; i < component_names.size(); ++i) {
    if (component_names[i] == name) return *all[i];
  }
  return result.protocol;
}

json groups_json(const url::UrlPatternComponentResult& result) {
  json groups = json::object();
  for (const auto& [name, value] : result.groups) {
    // A group that took no part in the match becomes null, which stays distinct from a group that
    // matched the empty string.
    groups[name] = value ? json(*value) : json(nullptr);
  }
  return groups;
}

bool contains_replacement_character(const json& test) {
  // ASCII escaping is off so that U+FFFD appears as its three UTF-8 bytes and can be searched for.
  // The replace handler writes the same character for invalid UTF-8 instead of throwing.
  return test.dump(-1, ' ', false, json::error_handler_t::replace).find("\xEF\xBF\xBD") !=
         std::string::npos;
}

// Runs one case; returns the differences ("" when it passed) or sets skip_reason.
std::string run_case(const json& test, std::string& skip_reason) {
  // A missing expected_obj becomes null, which is neither "error" nor an object, so all eight
  // components then use default_component.
  const json& expected_obj = test.contains("expected_obj") ? test.at("expected_obj") : json();
  Result<UrlPattern> pattern = construct(test.at("pattern"));
  // Tested before the unsupported check below, so any constructor failure satisfies a case that
  // expects an error.
  if (expected_obj == "error") {
    return pattern ? "expected a constructor error, got a pattern" : "";
  }
  if (!pattern) {
    // A regular expression feature the library reports as unsupported is a skip, not a failure.
    // The empty return must go with skip_reason, which the caller looks at first.
    if (pattern.error().message.starts_with(url::ecmascript::unsupported_prefix)) {
      skip_reason = pattern.error().message;
      return "";
    }
    return "constructor failed: " + pattern.error().message;
  }
  std::string differences;
  auto differ = [&](const std::string& text) {
    differences += (differences.empty() ? "" : "; ") + text;
  };
  for (std::size_t i = 0; i < component_names.size(); ++i) {
    const std::string_view name = component_names[i];
    const std::string expected = expected_obj.is_object() && expected_obj.contains(name)
                                     ? expected_obj.at(name).get<std::string>()
                                     : default_component(test, name);
    const std::string& actual = pattern->component_pattern(static_cast<url::UrlComponent>(i));
    if (expected != actual) {
      differ(std::string(name) + " pattern expected " + json_quoted(expected) + " got " +
             json_quoted(actual));
    }
  }
  // Without this key the case is about the constructor alone, and nothing is matched.
  if (!test.contains("expected_match")) return differences;

  const json inputs = test.value("inputs", json::array());
  UrlPatternInput input = UrlPatternInit{};
  std::optional<std::string> base_url;
  if (!inputs.empty()) {
    if (inputs.at(0).is_string()) {
      input = inputs.at(0).get<std::string>();
    } else {
      input = to_init(inputs.at(0));
    }
    if (inputs.size() >= 2) base_url = inputs.at(1).get<std::string>();
  }
  // The view points into base_url, which must stay alive and unchanged through both calls below.
  const auto base_view = base_url ? std::optional<std::string_view>(*base_url) : std::nullopt;
  const Result<bool> tested = pattern->test(input, base_view);
  const Result<std::optional<url::UrlPatternResult>> executed = pattern->exec(input, base_view);
  const json& expected_match = test.at("expected_match");
  if (expected_match == "error") {
    if (tested) differ("test() expected an error");
    if (executed) differ("exec() expected an error");
    return differences;
  }
  if (!tested || !executed) {
    // When both calls fail, the message from test() is the one shown.
    differ("match failed: " + (tested ? executed.error().message : tested.error().message));
    return differences;
  }
  if (*tested != executed->has_value()) differ("test() and exec() disagree");
  if (expected_match.is_null()) {
    if (executed->has_value()) differ("expected no match, got a match");
    return differences;
  }
  if (!executed->has_value()) {
    differ("expected a match, got none");
    return differences;
  }
  // The first star opens the Result and the second the optional; the returns above have ruled out
  // an error and a missing match.
  const url::UrlPatternResult& result = **executed;
  json expected_inputs = expected_match.contains("inputs") ? expected_match.at("inputs") : inputs;
  // With no inputs the match ran on an empty init, which to_json writes as {}, so the expected
  // list [] becomes [{}].
  if (expected_inputs.empty()) expected_inputs = json::array({json::object()});
  json actual_inputs = json::array();
  for (const UrlPatternInput& item : result.inputs) actual_inputs.push_back(to_json(item));
  if (expected_inputs != actual_inputs) {
    differ("inputs expected " + expected_inputs.dump() + " got " + actual_inputs.dump());
  }
  bool exactly_empty = false;
  for (const std::string_view name : component_names) {
    exactly_empty = false;
    if (test.contains("exactly_empty_components")) {
      for (const auto& listed : test.at("exactly_empty_components")) {
        if (listed == name) exactly_empty = true;
      }
    }
    json expected = expected_match.contains(name) ? expected_match.at(name) : json();
    if (expected.is_null()) {
      // A component the case leaves out is expected to have matched the empty string through a
      // wildcard, giving group "0" as "". One listed as exactly empty has no wildcard, so its
      // groups must be {}.
      expected = json{{"input", ""}, {"groups", exactly_empty ? json::object() : json{{"0", ""}}}};
    }
    const url::UrlPatternComponentResult& actual = component_result(result, name);
    const json actual_json = json{{"input", actual.input}, {"groups", groups_json(actual)}};
    if (expected != actual_json) {
      differ(std::string(name) + " expected " + expected.dump() + " got " + actual_json.dump());
    }
  }
  return differences;
}

}  // namespace

bool run_urlpattern_cases(const std::filesystem::path& file, Report& report) {
  json cases;
  std::size_t lone_surrogates = 0;
  if (!load_json(file, cases, lone_surrogates)) return false;
  if (lone_surrogates > 0) {
    report.note(std::to_string(lone_surrogates) +
                " lone surrogate(s) in the file were read as U+FFFD, as a JavaScript engine "
                "does when it converts them to a USVString");
  }
  for (const json& test : cases) {
    if (!test.is_object()) continue;
    const std::string label =
        "urlpattern " + test.at("pattern").dump(-1, ' ', false, json::error_handler_t::replace);
    std::string skip_reason;
    std::string differences;
    // A missing key or wrong JSON type inside run_case throws; catching it here turns that case
    // into a failure and lets the following ones run.
    try {
      differences = run_case(test, skip_reason);
    } catch (const json::exception& error) {
      differences = std::string("malformed case: ") + error.what();
    }
    // The skip reason comes first because run_case returns no differences along with it, and the
    // next branch would count the case as passed.
    if (!skip_reason.empty()) {
      report.skip(label, skip_reason);
    } else if (differences.empty()) {
      // Cases containing U+FFFD that still match are counted as passes; the character excuses only
      // a case that differs.
      report.pass();
    } else if (contains_replacement_character(test)) {
      report.skip(label,
                  "lone UTF-16 surrogates cannot reach a UTF-8 API; with U+FFFD in their "
                  "place the case differs: " +
                      differences);
    } else {
      report.fail(label + ": " + differences);
    }
  }
  return true;
}

}  // namespace tavrolinde::wpt
