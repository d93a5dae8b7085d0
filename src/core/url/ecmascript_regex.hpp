#pragma once

// ECMAScript regular expressions on top of std::regex.
//
// URL Pattern compiles each component into an ECMAScript regular expression with the `v` flag
// (and `i` for ignoreCase). std::regex understands only an older ECMAScript dialect and works on
// bytes, so the expression is parsed here by the `v`-flag grammar, rejected exactly where an
// ECMAScript engine would throw a SyntaxError, and re-emitted in a plain subset that std::regex
// reads the same way: every literal as a byte or a byte class, every character class (set
// operations, nested classes and case folding included) as an explicit class of ASCII bytes.
//
// What std::regex cannot express is refused with an "unsupported" error rather than guessed:
// lookbehind, named groups and named back references, back references at all (the matcher runs
// std::regex in its polynomial breadth-first mode, which has none), Unicode property escapes
// (\p, \P), multi-character strings in classes (\q{abc}), and modifier groups ((?i:...)).
//
// Matching is byte-wise. That is exact for URL Pattern, whose inputs are canonical URL
// components and therefore ASCII; a non-ASCII code point in a pattern can never match them.
//
// Size limits keep std::regex (whose compiler and matcher recurse) far from stack exhaustion:
// nesting depth, quantifier counts and the expanded size of the expression are bounded.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/platform/result.hpp"

namespace tavrolinde::url::ecmascript {

// Errors for expressions an ECMAScript engine accepts but std::regex cannot run start with this.
inline constexpr std::string_view unsupported_prefix = "unsupported regular expression feature: ";

inline constexpr std::size_t max_nesting_depth = 32;
inline constexpr std::size_t max_repeat_count = 1000;
// Upper bound of the automaton's size (roughly one unit per byte matcher or group).
inline constexpr std::size_t max_weight = 1500;

struct Translation {
  std::string source;  // for std::regex::ECMAScript
  std::size_t capture_count = 0;
  std::size_t weight = 0;      // estimated automaton size
  bool has_lookahead = false;  // matching time may grow with the square of the input
};

// pattern is UTF-8. ignore_case gives the `i` flag's simple case folding.
Result<Translation> translate(std::string_view pattern, bool ignore_case);

}  // namespace tavrolinde::url::ecmascript
