#include "core/bridge/invoke_key.hpp"

#include <array>

#include "core/base/z85.hpp"

namespace tavrolinde::bridge {

Result<std::string> make_invoke_key(const RandomSource& random) {
  std::array<std::uint8_t, invoke_key_bytes> bytes{};
  if (auto drawn = random(bytes); !drawn) return Unexpected{drawn.error()};
  std::string key = invoke_key_from_bytes(bytes);
  bytes.fill(0);
  return key;
}

std::string invoke_key_from_bytes(std::span<const std::uint8_t, invoke_key_bytes> bytes) {
  // 16 is a multiple of 4, so the encoder cannot fail.
  return encoding::z85_encode(bytes).value();
}

bool keys_equal(std::string_view a, std::string_view b) {
  // Walk the whole of the longer text whatever the contents, folding every difference into one
  // accumulator; the only early information is the length, which is public (always 20).
  const std::size_t length = a.size() > b.size() ? a.size() : b.size();
  unsigned difference = a.size() == b.size() ? 0U : 1U;
  for (std::size_t i = 0; i < length; ++i) {
    const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0U;
    const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0U;
    difference |= x ^ y;
  }
  // Keep the compiler from turning the loop into an early-exit comparison.
  volatile unsigned result = difference;
  return result == 0;
}

}  // namespace tavrolinde::bridge
