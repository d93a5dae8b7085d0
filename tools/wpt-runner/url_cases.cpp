// The url kind: urltestdata.json and urltestdata-javascript-only.json. Each case parses input
// against base and compares the URL API getters, the origin and the query as URLSearchParams.

#include <string>
#include <vector>

#include "core/url/form_urlencoded.hpp"
#include "core/url/url.hpp"
#include "runner.hpp"

namespace tavrolinde::wpt {

namespace {

// Parses the input of each case object, with or without a base, and compares the result with the
// strings the case lists. A table pairs JSON keys with functions that read the matching value from
// a parsed URL, and the runner walks that table for cases that should parse. Cases marked as
// failures are settled by the parse alone and do not reach the table. Mismatches are gathered into
// one line, so a case adds one pass or one fail to the Report.
struct Getter {
  const char* name;
  std::string (*get)(const url::Url&);
};

// The name serves both as the key looked up in the case and as the label in failure lines, so it
// must match the spelling in the data file. The lambdas capture nothing, which lets them convert
// to plain function pointers.
const Getter getters[] = {
    {"href", [](const url::Url& u) { return u.href(); }},
    {"protocol", [](const url::Url& u) { return u.protocol(); }},
    {"username", [](const url::Url& u) { return u.username; }},
    {"password", [](const url::Url& u) { return u.password; }},
    {"host", [](const url::Url& u) { return u.host_with_port(); }},
    {"hostname", [](const url::Url& u) { return u.hostname(); }},
    {"port", [](const url::Url& u) { return u.port_text(); }},
    {"pathname", [](const url::Url& u) { return u.pathname(); }},
    {"search", [](const url::Url& u) { return u.search(); }},
    {"hash", [](const url::Url& u) { return u.hash(); }},
    {"origin", [](const url::Url& u) { return u.origin(); }},
    {"searchParams",
     [](const url::Url& u) {
       // A URL without a query gives an empty list. The text compared is parsed and written out
       // again, so a query of q=a%20b is compared as q=a+b.
       return url::serialize_form_urlencoded(url::parse_form_urlencoded(u.query.value_or("")));
     }},
};

}  // namespace

bool run_url_cases(const std::filesystem::path& file, Report& report) {
  nlohmann::json cases;
  std::size_t lone_surrogates = 0;
  if (!load_json(file, cases, lone_surrogates)) return false;
  if (lone_surrogates > 0) {
    report.note(std::to_string(lone_surrogates) +
                " lone surrogate(s) in the file were read as U+FFFD, as the URL API's "
                "USVString conversion does before parsing");
  }
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // comment strings
    const std::string input = test.at("input").get<std::string>();
    // A null base counts as no base, the same as a missing one.
    const bool has_base = test.contains("base") && test.at("base").is_string();
    const std::string base = has_base ? test.at("base").get<std::string>() : std::string();
    const std::string label =
        "url input=" + json_quoted(input) + " base=" + (has_base ? json_quoted(base) : "null");

    auto parsed = has_base ? url::parse(input, std::string_view(base)) : url::parse(input);
    if (test.value("failure", false)) {
      if (parsed) {
        report.fail(label + ": expected failure, got " + json_quoted(parsed->href()));
      } else {
        report.pass();
      }
      continue;
    }
    if (!parsed) {
      report.fail(label + ": expected " + json_quoted(test.value("href", "")) + ", got failure (" +
                  parsed.error().message + ")");
      continue;
    }
    std::string differences;
    for (const Getter& getter : getters) {
      // A key the case leaves out is not compared, and its absence is not a failure.
      if (!test.contains(getter.name)) continue;
      const std::string expected = test.at(getter.name).get<std::string>();
      const std::string actual = getter.get(*parsed);
      if (expected != actual) {
        differences += std::string(differences.empty() ? "" : "; ") + getter.name + " expected " +
                       json_quoted(expected) + " got " + json_quoted(actual);
      }
    }
    if (differences.empty()) {
      report.pass();
    } else {
      report.fail(label + ": " + differences);
    }
  }
  return true;
}

}  // namespace tavrolinde::wpt
