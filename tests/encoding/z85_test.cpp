/*
 * Checks the Z85 codec in both directions: known pairs are encoded and decoded, a longer key must
 * survive the round trip, and input that has no Z85 form must give a false result.
 */
#include "core/base/z85.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavrolinde::encoding {
namespace {

struct Vector {
  std::vector<std::uint8_t> bytes;
  const char* text;
};

// The first vector is the one ZeroMQ RFC 32 publishes; the others pin the digit order and the
// alphabet's ends.
TEST(Z85, EncodesAndDecodesKnownVectors) {
  // Four bytes make one big-endian number written in base 85: 0x54 is 84, the last digit `#`,
  // while 0x55 is 85 and carries, giving `00010`.
  const Vector vectors[] = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
      {{0x00, 0x00, 0x00, 0x54}, "0000#"},
      {{0x00, 0x00, 0x00, 0x55}, "00010"},
      {{}, ""},
  };
  for (const auto& v : vectors) {
    auto text = z85_encode(v.bytes);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, v.text);
    auto bytes = z85_decode(v.text);
    ASSERT_TRUE(bytes) << v.text;
    EXPECT_EQ(*bytes, v.bytes) << v.text;
  }
}

TEST(Z85, SixteenBytesGiveTwentyCharactersThatRoundTrip) {
  std::vector<std::uint8_t> key(16);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
  auto text = z85_encode(key);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 20u);
  EXPECT_EQ(*z85_decode(*text), key);
}

TEST(Z85, RejectsMalformedInput) {
  const std::vector<std::uint8_t> three_bytes{1, 2, 3};
  EXPECT_FALSE(z85_encode(three_bytes));
  // In turn: a length that is no multiple of five, a character outside the alphabet (twice), and
  // 2^32, one more than four bytes hold.
  for (const char* text : {"0000", "0000 ", "abcd\"", "%nSc1" /* > 2^32 - 1 */}) {
    EXPECT_FALSE(z85_decode(text)) << text;
  }
}

}  // namespace
}  // namespace tavrolinde::encoding
