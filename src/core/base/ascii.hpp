#pragma once

// ASCII-only text rules shared by the parsers of the core and the backends: character classes,
// case folding, hexadecimal digits, HTTP token characters and decimal ids. Locale-independent;
// bytes above 0x7F are never letters or digits here.
//
// The classes take char32_t so that bytes, code points and the URL parser's int (with -1 at the
// end of input) all go in unchanged: a negative char becomes a value far above ASCII.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrolinde::text {

constexpr bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

constexpr bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_digit(c) || is_ascii_alpha(c);
}

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

constexpr bool is_ascii_hex_digit(char32_t c) {
  return hex_value(c) >= 0;
}

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// tchar of HTTP (RFC 9110): the characters of header names, methods and media-type parts.
constexpr bool is_http_token_char(char c) {
  if (is_ascii_alphanumeric(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

constexpr bool is_http_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_http_token_char(c)) return false;
  }
  return true;
}

// An optional "+", then one or more decimal digits, at most 4294967295: the form of the
// numeric ids that page script sends in headers.
constexpr std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace tavrolinde::text
