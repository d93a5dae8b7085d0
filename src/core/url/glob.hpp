#pragma once

// Glob patterns for window and web view labels. The whole label must match.
//
//   *        any run of characters, including none
//   ?        exactly one character
//   [abc]    one character of the set; ranges like [a-z]; [!...] or [^...] negates
//   \x       the character x taken literally
//   other    itself
//
// Characters are Unicode code points of the UTF-8 text; a byte that does not start a valid
// UTF-8 sequence counts as one character of its own, so any byte string can be matched.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tavrolinde::url {

class Glob {
 public:
  // Fails on an unterminated character class, an empty class, a reversed range or a trailing
  // backslash.
  static Result<Glob> compile(std::string_view pattern);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { literal, any_one, any_run, set } kind;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  bool token_matches(const Token& token, char32_t c) const;

  std::string text_;
  std::vector<Token> tokens_;
};

// Compiles and matches in one step; an invalid pattern matches nothing.
bool glob_matches(std::string_view pattern, std::string_view label);

}  // namespace tavrolinde::url
