/*
 * Compiles a glob pattern into a list of tokens and matches whole labels against it. Pattern and
 * label go through the same decoder, so both are compared as code points and an undecodable byte
 * in one can equal the same byte in the other. Compilation reports malformed patterns, which
 * leaves matching with no error path. Matching walks tokens and characters side by side and goes
 * back only to the last star.
 */
#include "core/url/glob.hpp"

#include <cstddef>

namespace tavrolinde::url {
namespace {

// Invalid sequences decode to a code point outside Unicode's range (0x110000 + byte) so they
// never equal a real character but still equal themselves.
constexpr char32_t invalid_base = 0x110000;

// A failed sequence uses up just its first byte, and decoding resumes at the next one. The bytes
// E2 82 61 therefore give two invalid characters and then the letter a.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07, minimum = 0x10000;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates are
    // refused as well.
    valid = valid && value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    if (valid) {
      out.push_back(value);
      i += length;
    } else {
      out.push_back(invalid_base + lead);
      ++i;
    }
  }
  return out;
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.text_ = std::string(pattern);
  const std::vector<char32_t> chars = decode(pattern);
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    // The kind has no default value, so each branch below must set it before the token is stored.
    Token token;
    if (c == U'*') {
      // Consecutive stars mean the same as one.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::any_run) {
        token.kind = Token::Kind::any_run;
        glob.tokens_.push_back(std::move(token));
      }
      ++i;
      continue;
    }
    if (c == U'?') {
      token.kind = Token::Kind::any_one;
      ++i;
    } else if (c == U'\\') {
      if (i + 1 >= chars.size()) return fail("glob pattern ends with a lone backslash");
      token.kind = Token::Kind::literal;
      token.literal = chars[i + 1];
      i += 2;
    } else if (c == U'[') {
      token.kind = Token::Kind::set;
      std::size_t j = i + 1;
      if (j < chars.size() && (chars[j] == U'!' || chars[j] == U'^')) {
        token.negated = true;
        ++j;
      }
      // A ']' right after the opening (or its negation) is a member, not the end.
      bool first = true;
      bool closed = false;
      while (j < chars.size()) {
        char32_t member = chars[j];
        if (member == U']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        if (member == U'\\') {
          if (j + 1 >= chars.size()) break;
          member = chars[++j];
        }
        ++j;
        char32_t last = member;
        // A hyphen forms a range only if a member follows it. In [a-] the next character is the
        // closing bracket, so the hyphen is read as a plain member in the next round.
        if (j + 1 < chars.size() && chars[j] == U'-' && chars[j + 1] != U']') {
          last = chars[j + 1];
          j += 2;
          if (last == U'\\') {
            if (j >= chars.size()) break;
            last = chars[j++];
          }
          if (last < member) return fail("glob character class has a reversed range");
        }
        token.ranges.push_back({member, last});
      }
      // An empty class ends up here too: in [] the bracket counts as the first member, and no
      // closing one follows.
      if (!closed) return fail("glob character class is not closed with ']'");
      i = j;
    } else {
      token.kind = Token::Kind::literal;
      token.literal = c;
      ++i;
    }
    glob.tokens_.push_back(std::move(token));
  }
  return glob;
}

bool Glob::token_matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Token::Kind::literal:
      return token.literal == c;
    case Token::Kind::any_one:
      return true;
    case Token::Kind::set: {
      bool member = false;
      for (const Range& range : token.ranges) {
        if (c >= range.first && c <= range.last) {
          member = true;
          break;
        }
      }
      // An undecodable byte is never a member of a class, negated or not.
      return c < invalid_base && member != token.negated;
    }
    case Token::Kind::any_run:
      break;
  }
  return false;
}

bool Glob::matches(std::string_view label) const {
  const std::vector<char32_t> chars = decode(label);
  // Greedy match with one backtrack point at the last star: linear in practice and never
  // worse than tokens × characters, without recursion.
  std::size_t t = 0;
  std::size_t c = 0;
  // The token count stands for no star seen so far.
  std::size_t star_token = tokens_.size();
  std::size_t star_char = 0;
  while (c < chars.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) {
      star_token = t++;
      star_char = c;
    } else if (t < tokens_.size() && token_matches(tokens_[t], chars[c])) {
      ++t;
      ++c;
    } else if (star_token != tokens_.size()) {
      // Lets the last star take one more character and retries the tokens after it. With a*bc and
      // abbc, the first b matches but c fails on the second b, so the star takes one b and the
      // rest then fits. Earlier stars need no retry, as the last one can absorb whatever they
      // would have taken.
      t = star_token + 1;
      c = ++star_char;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) ++t;
  // Tokens left over here need characters that the label no longer has, as with a? against a.
  return t == tokens_.size();
}

bool glob_matches(std::string_view pattern, std::string_view label) {
  const Result<Glob> glob = Glob::compile(pattern);
  return glob && glob->matches(label);
}

}  // namespace tavrolinde::url
