#pragma once

// ECMAScript regular expressions translated for backtracking_regex.hpp.
//
// URL Pattern compiles each component into an ECMAScript regular expression with the `v` flag
// (and `i` for ignoreCase). The matcher works on bytes and reads a plain older dialect, so the
// expression is parsed here by the `v`-flag grammar, rejected exactly where an ECMAScript
// engine would throw a SyntaxError, and re-emitted in a plain subset: every literal as a byte or a
// byte class, every character class (set operations, nested classes and case folding included) as
// an explicit class of ASCII bytes.
//
// Captures keep ECMAScript's numbering for the caller (capture_slots maps them to the translation's
// slots); named groups become plain captures and \k<name> a back reference to the group's number.
//
// ECMAScript does not count an iteration of a quantified group that matched the empty string
// (beyond the quantifier's minimum). Every such group whose body can match the
// empty string is made a capture in the translation and listed in optional_iterations: after a
// match, an empty last iteration is taken as no iteration, and the captures inside it as
// undefined.
//
// What neither can express is refused with an "unsupported" error rather than guessed:
// lookbehind, Unicode property escapes (\p, \P), multi-character strings in classes (\q{abc}),
// and modifier groups ((?i:...)).
//
// Matching is byte-wise. That is exact for URL Pattern, whose inputs are canonical URL
// components and therefore ASCII; a non-ASCII code point in a pattern can never match them.
//
// Size limits keep the compiled program small:
// nesting depth, quantifier counts and the expanded size of the expression are bounded.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tavrolinde::url::ecmascript {

// Errors for expressions an ECMAScript engine accepts but the translation cannot express.
inline constexpr std::string_view unsupported_prefix = "unsupported regular expression feature: ";

inline constexpr std::size_t max_nesting_depth = 32;
inline constexpr std::size_t max_repeat_count = 1000;
// Upper bound of the automaton's size (roughly one unit per byte matcher or group).
inline constexpr std::size_t max_weight = 1500;

// A quantified group whose last iteration, when empty, ECMAScript would not have counted.
struct OptionalIteration {
  std::size_t slot = 0;                             // its capture in the translation
  std::size_t first_capture = 0, last_capture = 0;  // ECMAScript captures it holds (inclusive)
};

struct Translation {
  // Back references are written (?:\N) with N a slot.
  std::string source;
  std::size_t capture_count = 0;           // ECMAScript's captures
  std::vector<std::size_t> capture_slots;  // [n]: the translation's capture of capture n (n >= 1)
  std::size_t slot_count = 0;              // the translation's captures
  std::vector<OptionalIteration> optional_iterations;
  bool has_back_references = false;
  std::size_t weight = 0;      // estimated automaton size
  bool has_lookahead = false;  // matching time may grow with the square of the input
};

// pattern is UTF-8. ignore_case gives the `i` flag's simple case folding.
Result<Translation> translate(std::string_view pattern, bool ignore_case);

}  // namespace tavrolinde::url::ecmascript
