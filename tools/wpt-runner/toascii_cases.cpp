// The toascii kind: toascii.json. Each case is run three ways, as the published harness does:
// parsing "https://" + input + "/x", and assigning input to the host and to the hostname of
// "https://x/x".

#include <string>

#include "core/url/url.hpp"
#include "runner.hpp"

namespace tavrolinde::wpt {

// Turns a JSON list of host inputs into one pass or fail per object on the shared Report; entries
// that are not objects are passed over. The parse and the two setters append to one differences
// string, so a case that goes wrong in several ways still counts once and prints one line. False
// comes back when the file cannot be loaded, and also when the fixed setter target does not parse,
// which ends the run with the earlier tallies kept.
bool run_toascii_cases(const std::filesystem::path& file, Report& report) {
  nlohmann::json cases;
  std::size_t lone_surrogates = 0;
  if (!load_json(file, cases, lone_surrogates)) return false;
  if (lone_surrogates > 0) {
    report.note(std::to_string(lone_surrogates) + " lone surrogate(s) read as U+FFFD");
  }
  for (const auto& test : cases) {
    if (!test.is_object()) continue;
    const std::string input = test.at("input").get<std::string>();
    // A missing output is treated like null: the input must be refused.
    const bool expect_failure = !test.contains("output") || test.at("output").is_null();
    const std::string output = expect_failure ? "" : test.at("output").get<std::string>();
    std::string differences;
    const auto differ = [&differences](const std::string& what) {
      differences += (differences.empty() ? "" : "; ") + what;
    };

    auto parsed = url::parse("https://" + input + "/x");
    if (expect_failure && parsed) {
      differ("parse expected failure, got " + json_quoted(parsed->href()));
    } else if (!expect_failure && !parsed) {
      differ("parse expected " + json_quoted(output) + ", got failure (" + parsed.error().message +
             ")");
    } else if (!expect_failure) {
      const std::string href = "https://" + output + "/x";
      if (parsed->host_with_port() != output)
        differ("host got " + json_quoted(parsed->host_with_port()));
      if (parsed->hostname() != output) differ("hostname got " + json_quoted(parsed->hostname()));
      if (parsed->pathname() != "/x") differ("pathname got " + json_quoted(parsed->pathname()));
      if (parsed->href() != href) differ("href got " + json_quoted(parsed->href()));
    }

    const std::string expected_after_setter = expect_failure ? "x" : output;
    for (const bool whole_host : {true, false}) {
      // Built anew for each setter; otherwise the host set in the first round could hide a setter
      // that does nothing in the second.
      auto target = url::parse("https://x/x");
      if (!target) return false;
      if (whole_host) {
        (void)target->set_host(input);
      } else {
        (void)target->set_hostname(input);
      }
      const std::string actual = whole_host ? target->host_with_port() : target->hostname();
      if (actual != expected_after_setter) {
        differ(std::string(whole_host ? "host" : "hostname") + " setter expected " +
               json_quoted(expected_after_setter) + " got " + json_quoted(actual));
      }
    }

    if (differences.empty()) {
      report.pass();
    } else {
      report.fail("toascii input=" + json_quoted(input) + " output=" +
                  (expect_failure ? "null" : json_quoted(output)) + ": " + differences);
    }
  }
  return true;
}

}  // namespace tavrolinde::wpt
