/*
 * Both directions share one alphabet: encoding indexes it by digit, decoding looks characters up
 * in a reverse table built from it at compile time. Nothing is padded, so a wrong length fails
 * before any conversion, while empty input gives an empty result.
 */
#include "core/base/z85.hpp"

#include <array>

namespace tavrolinde::encoding {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(alphabet.size() == 85);

// Bytes outside the alphabet keep -1; the digits 0 to 84 fit std::int8_t.
constexpr std::array<std::int8_t, 256> make_digit_values() {
  std::array<std::int8_t, 256> values{};
  for (auto& value : values) value = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}
constexpr auto digit_values = make_digit_values();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return fail("Z85 input length must be a multiple of 4");
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                         (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Remainders come least significant first, so the group fills from its end: bytes 0, 0, 0, 86
    // give 86 = 1 * 85 + 1, hence "00011".
    for (int k = 4; k >= 0; --k) {
      group[k] = alphabet[word % 85];
      word /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return fail("Z85 text length must be a multiple of 5");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach up to 85^5 - 1 = 4437053124, so a 32-bit word could wrap unnoticed by the
    // range check below.
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const int digit = digit_values[static_cast<unsigned char>(text[i + k])];
      if (digit < 0) return fail("Z85 text holds a character outside the alphabet");
      word = word * 85 + static_cast<std::uint64_t>(digit);
    }
    if (word > 0xFFFFFFFFu) return fail("Z85 group exceeds 32 bits");
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    }
  }
  return bytes;
}

}  // namespace tavrolinde::encoding
