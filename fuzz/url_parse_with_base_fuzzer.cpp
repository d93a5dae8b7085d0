// URL parsing against a base: the input is "<base>\n<relative>". Invariant: the result's href
// parses on its own to the same href.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrolinde::url;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  auto base = parse(text.substr(0, newline));
  if (!base) return 0;
  auto parsed = parse(text.substr(newline + 1), &*base);
  if (!parsed) return 0;
  const std::string href = parsed->href();
  auto again = parse(href);
  if (!again || again->href() != href) __builtin_trap();
  return 0;
}
