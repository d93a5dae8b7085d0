#pragma once

// The inner machinery of URL Pattern: the tokenizer, the pattern-string parser that turns one
// component's pattern into parts, and the two generators that turn parts back into a regular
// expression and into a normalized pattern string. Internal to the url library.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace tavrolinde::url::pattern {

enum class TokenType {
  open,               // {
  close,              // }
  regexp,             // (...)
  name,               // :name
  character,          // any other single character
  escaped_character,  // \x
  other_modifier,     // ? or +
  asterisk,           // *
  end,
  invalid_character,  // only under the lenient policy
};

struct Token {
  TokenType type = TokenType::end;
  std::size_t index = 0;  // byte offset in the input
  std::string value;
};

enum class TokenizePolicy { strict, lenient };

// input must be valid UTF-8.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  PartModifier modifier = PartModifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};

inline const Options default_options{};
inline const Options hostname_options{".", "", false};
inline const Options pathname_options{"/", "/", false};

// Canonicalizes fixed text of a component; fails with the reason when the text is not valid.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode);

inline constexpr std::string_view full_wildcard_regexp = ".*";
std::string segment_wildcard_regexp(const Options& options);

// The ECMAScript source ("^...$") and the group names in order.
std::pair<std::string, std::vector<std::string>> generate_regexp(const std::vector<Part>& parts,
                                                                 const Options& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);

bool is_valid_name_code_point(char32_t c, bool first);

// Decodes the code point at offset; returns it and its length in bytes (valid UTF-8 assumed).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t offset);

}  // namespace tavrolinde::url::pattern
