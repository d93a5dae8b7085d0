#pragma once

// UTF-8 reading and writing shared by the URL and IDNA code. Decoding follows the WHATWG UTF-8
// decoder: each maximal ill-formed subsequence becomes one U+FFFD, and nothing is ever read
// past the end of the input.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrolinde::url::utf8 {

inline constexpr char32_t replacement_character = 0xFFFD;

// Decodes the code point at text[i] and advances i past it (at least one byte).
inline char32_t next(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  ++i;
  if (lead < 0x80) return lead;
  std::size_t needed = 0;
  char32_t cp = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    cp = lead & 0x07;
  } else {
    return replacement_character;
  }
  for (std::size_t seen = 0; seen < needed; ++seen) {
    if (i >= text.size()) return replacement_character;
    const unsigned char continuation = byte(i);
    if (continuation < lower || continuation > upper) return replacement_character;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (continuation & 0x3F);
    ++i;
  }
  return cp;
}

inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

inline bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// True when text is well-formed UTF-8 (sanitize would leave it as it is).
inline bool is_well_formed(std::string_view text) {
  constexpr std::string_view encoded_replacement = "\xEF\xBF\xBD";
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (next(text, i) == replacement_character &&
        text.substr(start, i - start) != encoded_replacement) {
      return false;
    }
  }
  return true;
}

// Text with every ill-formed sequence replaced by U+FFFD.
inline std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i++]);
    } else {
      append(out, next(text, i));
    }
  }
  return out;
}

inline std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next(text, i));
  return out;
}

inline std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t cp : text) append(out, cp);
  return out;
}

}  // namespace tavrolinde::url::utf8
