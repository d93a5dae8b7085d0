/*
 * Turns the pattern text of one URL component into tokens, tokens into parts, and parts into
 * either an anchored regular expression or a normalized pattern string. Tokenizer splits the text
 * and PatternParser groups the tokens, passing literal text through the caller's encoding
 * callback. Both generators need the same Options the parser had, because wildcard parts keep a
 * type in place of their regexp and a prefix is left implicit when it equals options.prefix. Both
 * classes move their result out, so an object is good for one run. Inside them a failure travels
 * as false plus message_, which run() turns into a failed Result.
 */
#include "core/url/url_pattern_parser.hpp"

#include <algorithm>

#include "core/url/identifier_table.hpp"
#include "core/url/utf8.hpp"

namespace tavrolinde::url::pattern {

// Returns the code point at offset and its length in bytes. Each caller here first makes sure that
// offset lies inside text.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t offset) {
  std::size_t end = offset;
  const char32_t c = utf8::next(text, end);
  return {c, end - offset};
}

// 0x200C and 0x200D are accepted after the first position but not at it. The generated numeric
// names stay distinguishable from written ones because a name cannot start with a digit.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (first) return c == '$' || c == '_' || is_id_start(c);
  return c == '$' || c == 0x200C || c == 0x200D || is_id_continue(c);
}

namespace {

bool is_ascii(char32_t c) {
  return c < 0x80;
}

// index_ is the start of the token being read and next_index_ the byte after the last decoded code
// point. Lookahead moves next_index_ freely; index_ moves in add(), so each token records where it
// began.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek_and_get_next(index_);
      if (code_point_ == '*') {
        add_default(TokenType::asterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_default(TokenType::other_modifier);
        continue;
      }
      if (code_point_ == '\\') {
        // A trailing backslash has nothing to escape, and get_next() would read past the end.
        if (next_index_ == input_.size()) {
          if (!error(next_index_, index_)) return fail(message_);
          continue;
        }
        const std::size_t escaped_index = next_index_;
        get_next();
        // The token's value is the escaped code point without its backslash, while its index still
        // points at the backslash.
        add(TokenType::escaped_character, next_index_, escaped_index, next_index_ - escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_default(TokenType::open);
        continue;
      }
      if (code_point_ == '}') {
        add_default(TokenType::close);
        continue;
      }
      if (code_point_ == ':') {
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        while (name_position < input_.size()) {
          seek_and_get_next(name_position);
          // The code point that ends the name has already been decoded here, but name_position
          // still points at it, so it is read again as the start of the next token. In ":id/" the
          // name covers bytes 1 and 2 and the next token starts at 3.
          if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
          name_position = next_index_;
        }
        if (name_position <= name_start) {
          // A colon with no name after it is an error when strict; otherwise the token covers just
          // the colon and scanning resumes behind it.
          if (!error(name_start, index_)) return fail(message_);
          continue;
        }
        add(TokenType::name, name_position, name_start, name_position - name_start);
        continue;
      }
      if (code_point_ == '(') {
        if (!regexp_token()) return fail(message_);
        continue;
      }
      add_default(TokenType::character);
    }
    // The end token is added even for empty input. PatternParser depends on it: reaching it is
    // what flushes the last run of literal text.
    add(TokenType::end, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  // Reads "(...)" starting at index_; false only for a strict-policy error.
  bool regexp_token() {
    // The opening parenthesis at index_ is already counted, so the scan stops when depth returns
    // to zero. An escaped parenthesis is skipped as a pair with its backslash and does not change
    // depth.
    std::size_t depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    bool failed = false;
    while (regexp_position < input_.size()) {
      seek_and_get_next(regexp_position);
      if (!is_ascii(code_point_)) {
        failed = true;
        break;
      }
      // A leading '?' would turn the capturing group that generate_regexp() wraps around this text
      // into some other kind of group.
      if (regexp_position == regexp_start && code_point_ == '?') {
        failed = true;
        break;
      }
      if (code_point_ == '\\') {
        if (regexp_position == input_.size() - 1) {
          failed = true;
          break;
        }
        get_next();
        if (!is_ascii(code_point_)) {
          failed = true;
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (regexp_position == input_.size() - 1) {
          failed = true;
          break;
        }
        // A nested group must start with "(?". A plain one would add a capture with no entry in
        // the name list and shift the groups after it. The peeked code point is given back by
        // restoring next_index_, so the loop examines it as usual.
        const std::size_t temporary_position = next_index_;
        get_next();
        if (code_point_ != '?') {
          failed = true;
          break;
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    // In lenient mode the error token covers just the opening parenthesis, so the text after it is
    // tokenized again from the start.
    if (failed) return error(regexp_start, index_);
    if (depth != 0) return error(regexp_start, index_);
    // regexp_position is already past the closing parenthesis, which the extra 1 removes. For
    // "(a+)" at offset 0, start is 1 and position is 4, giving length 2 and the value "a+".
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) return error(regexp_start, index_);
    add(TokenType::regexp, regexp_position, regexp_start, regexp_length);
    return true;
  }

  void get_next() {
    const auto [c, length] = decode_at(input_, next_index_);
    code_point_ = c;
    next_index_ += length;
  }
  void seek_and_get_next(std::size_t index) {
    next_index_ = index;
    get_next();
  }
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back({type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

  // Under the strict policy, records the failure and returns false; otherwise adds an
  // invalid-character token and returns true.
  bool error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::strict) {
      message_ = "invalid pattern syntax at offset " + std::to_string(value_position);
      return false;
    }
    add(TokenType::invalid_character, next_position, value_position,
        next_position - value_position);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::string message_;
};

// Literal text collects in pending_fixed_value_ until a group, a modified text or the end needs it
// flushed, which keeps parts_ in pattern order. The Token pointers passed around point into
// tokens_, which must not change during the run. options_ and encode_ are references, so both must
// outlive the parser.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      // The character is taken before knowing whether a group follows, because it may be that
      // group's prefix. With prefix "/", "/:id" becomes one part with prefix "/", whereas in
      // "a:id" the "a" goes to the literal text before the group.
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : std::string();
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (!flush_pending()) return fail(message_);
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier)) return fail(message_);
        continue;
      }
      const Token* fixed = char_token ? char_token : try_consume(TokenType::escaped_character);
      if (fixed) {
        pending_fixed_value_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::open)) {
        const std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        // Without a name or regexp, the first consume_text() has taken all the text, so the suffix
        // is empty here and "{abc}" arrives as a prefix alone.
        const std::string suffix = consume_text();
        if (!try_consume(TokenType::close)) return fail("pattern group is not closed with '}'");
        const Token* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier)) {
          return fail(message_);
        }
        continue;
      }
      // Nothing was consumed in this pass, so the token is either the end or misplaced. For "a+",
      // the "a" became pending text, and the "+" is reported at offset 1.
      if (!flush_pending()) return fail(message_);
      if (!try_consume(TokenType::end)) {
        const Token& token = tokens_[index_];
        return fail("unexpected '" + token.value + "' in pattern at offset " +
                    std::to_string(token.index));
      }
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::other_modifier);
    return token ? token : try_consume(TokenType::asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    // After a name an asterisk is left for try_consume_modifier(): ":a*" is a repeated group,
    // while a lone "*" is a wildcard. In "**" the first is the wildcard and the second its
    // modifier.
    if (!name_token && !token) token = try_consume(TokenType::asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::character);
      if (!token) token = try_consume(TokenType::escaped_character);
      if (!token) break;
      result += token->value;
    }
    return result;
  }

  // On failure the callback's message is kept in message_ and out is left alone. The callback must
  // accept empty text, since add_part() also passes empty prefixes and suffixes.
  bool encode(std::string_view text, std::string& out) {
    Result<std::string> encoded = encode_(text);
    if (!encoded) {
      message_ = encoded.error().message;
      return false;
    }
    out = std::move(*encoded);
    return true;
  }

  // Encodes the whole run of literal text in one call, so the callback sees it complete and not
  // one character at a time.
  bool flush_pending() {
    if (pending_fixed_value_.empty()) return true;
    Part part;
    if (!encode(pending_fixed_value_, part.value)) return false;
    pending_fixed_value_.clear();
    parts_.push_back(std::move(part));
    return true;
  }

  // Adds the part for one group, or folds it into the literal text when the braces have no effect.
  // False means that message_ is set.
  bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    PartModifier modifier = PartModifier::none;
    if (modifier_token) {
      modifier = modifier_token->value == "?"   ? PartModifier::optional
                 : modifier_token->value == "*" ? PartModifier::zero_or_more
                                                : PartModifier::one_or_more;
    }
    // Braces around plain text without a modifier change nothing, so "a{b}c" ends up as the single
    // fixed text "abc".
    if (!name_token && !regexp_or_wildcard && modifier == PartModifier::none) {
      pending_fixed_value_ += prefix;
      return true;
    }
    if (!flush_pending()) return false;
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return true;
      Part part;
      if (!encode(prefix, part.value)) return false;
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return true;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::asterisk) {
      regexp_value = full_wildcard_regexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    Part part;
    part.type = PartType::regexp;
    // Comparing the text, not the token, lets a wildcard written out as a regexp become the same
    // part type as its shorthand. The value is cleared because the generators rebuild it from the
    // type.
    if (regexp_value == segment_wildcard_) {
      part.type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == full_wildcard_regexp) {
      part.type = PartType::full_wildcard;
      regexp_value.clear();
    }
    if (name_token) {
      part.name = name_token->value;
    } else {
      part.name = std::to_string(next_numeric_name_++);
    }
    for (const Part& existing : parts_) {
      if (existing.name == part.name && existing.type != PartType::fixed_text) {
        message_ = "duplicate group name '" + part.name + "' in pattern";
        return false;
      }
    }
    if (!encode(prefix, part.prefix) || !encode(suffix, part.suffix)) return false;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    parts_.push_back(std::move(part));
    return true;
  }

  std::vector<Token> tokens_;
  const Options& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
  std::string message_;
};

// The characters are the same in pattern and regexp syntax, so both generators use this.
std::string_view modifier_text(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::optional:
      return "?";
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      break;
  }
  return "";
}

bool starts_with_ascii_digit(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
  Result<std::vector<Token>> tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return Unexpected{tokens.error()};
  return PatternParser(std::move(*tokens), options, encode).run();
}

// With delimiter "/" this gives "[^\/]+?", a lazy run of at least one character other than the
// delimiter. PatternParser compares against this exact text.
std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// Puts a backslash before the characters that have meaning in pattern syntax, so "a:b" becomes
// "a\:b" and tokenizes back to literal text. Working by bytes is fine for UTF-8, whose multi-byte
// sequences contain no ASCII bytes.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) {
      result.push_back('\\');
    }
    result.push_back(c);
  }
  return result;
}

// Returns the regexp and the group names, where the name at position i belongs to capture i + 1.
// To keep that pairing, each non-text part adds one capturing group and the other parentheses
// added here are non-capturing.
std::pair<std::string, std::vector<std::string>> generate_regexp(const std::vector<Part>& parts,
                                                                 const Options& options) {
  std::string result = "^";
  std::vector<std::string> names;
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier_text(part.modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard) {
      regexp_value = full_wildcard_regexp;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
        result += "(" + regexp_value + ")";
        result += modifier_text(part.modifier);
      } else {
        // The repetition sits inside the capture so that the group holds all the repeated text;
        // "(x)+" would keep just the last round.
        result += "((?:" + regexp_value + ")";
        result += modifier_text(part.modifier);
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      result += modifier_text(part.modifier);
      continue;
    }
    // Repetitions are joined by suffix then prefix, and the outermost prefix and suffix stay
    // outside the capture. "/:p+" with prefix "/" matches "/a/b" as "/", "a", then "/b", and
    // captures "a/b". The inner loop gives one or more rounds; zero_or_more makes the whole group
    // optional.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::zero_or_more) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(names)};
}

// Writes parts back as pattern text that must parse to the same parts, using braces where the
// short form would be read differently.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_pattern_string(part.value);
      } else {
        result.push_back('{');
        result += escape_pattern_string(part.value);
        result.push_back('}');
        result += modifier_text(part.modifier);
      }
      continue;
    }
    const bool custom_name = !starts_with_ascii_digit(part.name);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare name must not run into what follows. ":a" before the text "b" would read as ":ab", so
    // it is written "{:a}b"; before an unnamed group "(b)", it would take that regexp as its own.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = !next->value.empty() &&
                         is_valid_name_code_point(decode_at(next->value, 0).first, false);
      } else {
        needs_grouping = starts_with_ascii_digit(next->name);
      }
    }
    // After text ending in the prefix character, a group without a prefix would absorb that
    // character when parsed again, so "/{:id}" keeps its braces.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::fixed_text && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.ends_with(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result.push_back('(');
      result += part.value;
      result.push_back(')');
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      // An unnamed segment wildcard has no shorthand, so its regexp is written out; add_part()
      // recognizes it again by its text.
      result.push_back('(');
      result += segment_wildcard_regexp(options);
      result.push_back(')');
    } else if (part.type == PartType::full_wildcard) {
      // Straight after an unmodified group, a bare "*" would be read as that group's modifier, so
      // the wildcard is then written in parentheses. A named one is too, since an asterisk after a
      // name is also a modifier.
      if (!custom_name &&
          (!previous || previous->type == PartType::fixed_text ||
           previous->modifier != PartModifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result.push_back('(');
        result += full_wildcard_regexp;
        result.push_back(')');
      }
    }
    // Inside the braces the suffix could still extend the name: name "a" with suffix "b" is
    // written "{:a\b}", because "{:ab}" would be a group named "ab".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(decode_at(part.suffix, 0).first, false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace tavrolinde::url::pattern
