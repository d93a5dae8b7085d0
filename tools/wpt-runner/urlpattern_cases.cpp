// The urlpattern kind: urlpatterntestdata.json against the URL Pattern library.
//
// Placeholder until the URL Pattern code lands: the engineer who writes it replaces this file
// (and only this file) with the real runner, and registers the wpt.urlpattern test in
// CMakeLists.txt beside it. Helpers in runner.hpp: load_json (lone surrogates become U+FFFD),
// quoted, and Report (pass / fail / skip with a reason).

#include "runner.hpp"

namespace tavrolinde::wpt {

bool run_urlpattern_cases(const std::filesystem::path&, Report&) {
  kind_not_built = true;
  return false;
}

}  // namespace tavrolinde::wpt
