// Navigation targets come from the page (links, script, redirects). Beyond not crashing, the
// text handed to the default handler must be a URL that parses back to itself, and a launch
// only ever comes with a cancel.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/shell/navigation_policy.hpp"
#include "core/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tavrolinde::shell::NavigationPolicy policy("tavrolinde.com",
                                                          "http://127.0.0.1:8080/");
  // An exact-size copy, so the sanitizer sees any read past the end.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto verdict = policy.decide(input);
  if (verdict.launch) {
    if (verdict.decision != tavrolinde::platform::NavigationDecision::cancel) __builtin_trap();
    auto again = tavrolinde::url::parse(*verdict.launch);
    if (!again || tavrolinde::url::serialize(*again) != *verdict.launch) __builtin_trap();
  }
  return 0;
}
