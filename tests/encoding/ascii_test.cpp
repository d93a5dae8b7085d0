#include "core/base/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavrolinde::text {
namespace {

// Every byte, read as a signed char as the parsers do: only the 22 hexadecimal digits have a
// value, and bytes above 0x7F (negative chars) are never digits or letters.
TEST(Ascii, HexValueOfEveryByte) {
  constexpr std::string_view digits = "0123456789abcdef";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const auto lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
    const auto at = digits.find(lower);
    const int expected = at == std::string_view::npos ? -1 : static_cast<int>(at);
    EXPECT_EQ(hex_value(c), expected) << byte;
    EXPECT_EQ(is_ascii_hex_digit(c), expected >= 0) << byte;
    EXPECT_EQ(ascii_lower(c), lower) << byte;
  }
  EXPECT_EQ(hex_value(U'\uFF10'), -1) << "fullwidth digit zero";
  EXPECT_EQ(hex_value(-1), -1) << "the URL parser's end of input";
}

TEST(Ascii, CaseInsensitiveComparisonFoldsOnlyAscii) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"%2E%2e", "%2e%2e", true},
      {"Content-Type", "content-type", true},
      {"abc", "abcd", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é
      {"\xE2\x84\xAA", "k", false},     // the Kelvin sign
      {"[", "{", false},                // differ in bit 0x20 but are not letters
  };
  for (const auto& [a, b, equal] : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(a, b), equal) << a << " / " << b;
  }
  EXPECT_EQ(ascii_lowercase("HeLLo-\xC3\x89"), "hello-\xC3\x89");
}

}  // namespace
}  // namespace tavrolinde::text
