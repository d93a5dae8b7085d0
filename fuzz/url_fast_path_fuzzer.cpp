// The parser's fast path against the state machine alone: for every input, with and without a
// base, parse() and parse_with_state_machine() give the same record or both fail. The input is
// "<url>" or "<base>\n<url>".

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/url/url.hpp"

namespace {

void compare(std::string_view input, const tavrolinde::url::Url* base) {
  using namespace tavrolinde::url;
  const auto fast = parse(input, base);
  const auto reference = parse_with_state_machine(input, base);
  if (fast.has_value() != reference.has_value()) __builtin_trap();
  if (fast && !(*fast == *reference)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrolinde::url;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  compare(text, nullptr);
  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  const auto base = parse_with_state_machine(text.substr(0, newline));
  if (base) compare(text.substr(newline + 1), &*base);
  return 0;
}
