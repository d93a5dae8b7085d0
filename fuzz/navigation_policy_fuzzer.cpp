// Navigation targets come from the page (links, script, redirects). Beyond not crashing, a
// launch only ever comes with a cancel, and the text handed to the default handler is a URL with
// no quote, space, control or non-ASCII byte that a round trip through the parser gives back
// (the parser decodes a %22 in a host, which the launch text encodes again).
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
    for (const char c : *verdict.launch) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x20 || byte == '"' || byte >= 0x7F) __builtin_trap();
    }
    auto again = tavrolinde::url::parse(*verdict.launch);
    if (!again) __builtin_trap();
    if (tavrolinde::shell::launch_text(tavrolinde::url::serialize(*again)) != *verdict.launch)
      __builtin_trap();
  }
  return 0;
}
