#include "core/url/ecmascript_regex.hpp"

#include <bitset>
#include <cstdint>
#include <string>

#include "core/url/utf8.hpp"

namespace tavrolinde::url::ecmascript {
namespace {

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_decimal_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}
bool is_syntax_character(char32_t c) {
  return c != 0 && std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}
bool is_class_set_syntax_character(char32_t c) {
  return c != 0 && std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
}
bool is_class_set_reserved_punctuator(char32_t c) {
  return c != 0 && std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos;
}
// Characters that may not appear doubled inside a `v`-flag class.
bool is_double_punctuator_character(char32_t c) {
  return c != 0 && std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
}

// A set of characters as the byte-wise matcher sees it: exact for ASCII; every code point beyond
// ASCII collapses into one flag that says whether bytes from 0x80 up belong to the set.
struct ByteSet {
  std::bitset<128> ascii;
  bool non_ascii = false;

  ByteSet complement() const {
    ByteSet out;
    out.ascii = ~ascii;
    out.non_ascii = !non_ascii;
    return out;
  }
  ByteSet& operator|=(const ByteSet& other) {
    ascii |= other.ascii;
    non_ascii = non_ascii || other.non_ascii;
    return *this;
  }
  ByteSet& operator&=(const ByteSet& other) {
    ascii &= other.ascii;
    non_ascii = non_ascii && other.non_ascii;
    return *this;
  }
  ByteSet& subtract(const ByteSet& other) {
    ascii &= ~other.ascii;
    non_ascii = non_ascii && !other.non_ascii;
    return *this;
  }
};

// Adds [first, last] to the set; with case folding, adds every character that folds to the same
// ASCII character (the Kelvin sign and the long s fold to ASCII letters).
void add_range(ByteSet& set, char32_t first, char32_t last, bool ignore_case) {
  for (char32_t c = first; c <= last && c < 128; ++c) {
    set.ascii.set(c);
    if (ignore_case && is_ascii_letter(c)) set.ascii.set(c ^ 0x20);
  }
  if (last >= 128) {
    // Only a range of more than one code point stands for "non-ASCII characters" in general;
    // a single non-ASCII character matches no canonical URL component.
    if (first != last) set.non_ascii = true;
    if (ignore_case) {
      if (first <= 0x17F && last >= 0x17F) set.ascii.set('s'), set.ascii.set('S');
      if (first <= 0x212A && last >= 0x212A) set.ascii.set('k'), set.ascii.set('K');
    }
  }
}

ByteSet class_escape_set(char32_t letter) {
  ByteSet set;
  switch (letter) {
    case 'd':
    case 'D':
      add_range(set, '0', '9', false);
      break;
    case 's':
    case 'S':
      for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' '}) set.ascii.set(c);
      break;
    default:  // w, W
      add_range(set, 'a', 'z', false);
      add_range(set, 'A', 'Z', false);
      add_range(set, '0', '9', false);
      set.ascii.set('_');
      break;
  }
  return (letter == 'D' || letter == 'S' || letter == 'W') ? set.complement() : set;
}

void append_byte(std::string& out, unsigned value) {
  if ((value >= '0' && value <= '9') || (value >= 'a' && value <= 'z') ||
      (value >= 'A' && value <= 'Z')) {
    out.push_back(static_cast<char>(value));
    return;
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  out += "\\x";
  out.push_back(hex[value >> 4]);
  out.push_back(hex[value & 0xF]);
}

// Writes the set as one std::regex atom. std::regex builds a 256-entry table for every bracket
// expression, which costs about a hundred times more than a literal, so small sets become
// alternations and the empty set an assertion that always fails.
void emit_set(std::string& out, const ByteSet& set) {
  const std::bitset<128> members = set.non_ascii ? ~set.ascii : set.ascii;
  if (members.none()) {
    out += set.non_ascii ? "[\\s\\S]" : "(?:(?!))";
    return;
  }
  if (!set.non_ascii && members.count() <= 4) {
    if (members.count() > 1) out += "(?:";
    bool first = true;
    for (unsigned c = 0; c < 128; ++c) {
      if (!members.test(c)) continue;
      if (!first) out.push_back('|');
      first = false;
      append_byte(out, c);
    }
    if (members.count() > 1) out.push_back(')');
    return;
  }
  out += set.non_ascii ? "[^" : "[";
  for (unsigned c = 0; c < 128; ++c) {
    if (!members.test(c)) continue;
    unsigned last = c;
    while (last + 1 < 128 && members.test(last + 1)) ++last;
    append_byte(out, c);
    if (last > c) {
      if (last > c + 1) out.push_back('-');
      append_byte(out, last);
    }
    c = last;
  }
  out.push_back(']');
}

class Translator {
 public:
  Translator(std::u32string source, bool ignore_case)
      : src_(std::move(source)), ignore_case_(ignore_case) {
    // \k is only valid when the expression has named groups.
    for (std::size_t i = 0; i + 3 < src_.size(); ++i) {
      if (src_[i] == '(' && src_[i + 1] == '?' && src_[i + 2] == '<' && src_[i + 3] != '=' &&
          src_[i + 3] != '!') {
        has_named_groups_ = true;
      }
    }
  }

  Result<Translation> run() {
    std::size_t weight = 0;
    if (disjunction(weight) && pos_ < src_.size()) {
      syntax(src_[pos_] == ')' ? "unmatched ')'" : "unexpected character");
    }
    if (!error_.empty()) return fail(error_);
    if (max_back_reference_ > capture_count_) return fail("invalid back reference");
    if (max_back_reference_ > 0) return fail(std::string(unsupported_prefix) + "back references");
    Translation translation;
    translation.source = std::move(out_);
    translation.capture_count = capture_count_;
    translation.weight = weight;
    translation.has_lookahead = has_lookahead_;
    return translation;
  }

 private:
  bool at_end(std::size_t ahead = 0) const { return pos_ + ahead >= src_.size(); }
  char32_t peek(std::size_t ahead = 0) const { return at_end(ahead) ? 0 : src_[pos_ + ahead]; }

  bool syntax(std::string message) {
    if (error_.empty()) error_ = "invalid regular expression: " + std::move(message);
    return false;
  }
  bool unsupported(std::string_view what) {
    if (error_.empty()) error_ = std::string(unsupported_prefix) + std::string(what);
    return false;
  }
  bool add_weight(std::size_t& total, std::size_t amount) {
    total += amount;
    if (total > max_weight) return unsupported("expression too large");
    return true;
  }
  bool enter() {
    if (++depth_ > max_nesting_depth) return unsupported("nesting too deep");
    return true;
  }

  bool disjunction(std::size_t& weight) {
    if (!alternative(weight)) return false;
    while (peek() == '|' && !at_end()) {
      ++pos_;
      out_.push_back('|');
      if (!add_weight(weight, 1) || !alternative(weight)) return false;
    }
    return true;
  }

  bool alternative(std::size_t& weight) {
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (!term(weight)) return false;
    }
    return true;
  }

  bool is_quantifier_start() const {
    const char32_t c = peek();
    return !at_end() && (c == '*' || c == '+' || c == '?' || c == '{');
  }

  bool term(std::size_t& weight) {
    const char32_t c = peek();
    // Assertions: never quantifiable with the `v` flag.
    if (c == '^' || c == '$' || (c == '\\' && (peek(1) == 'b' || peek(1) == 'B'))) {
      if (c == '\\') {
        out_ += peek(1) == 'b' ? "\\b" : "\\B";
        pos_ += 2;
      } else {
        out_.push_back(static_cast<char>(c));
        ++pos_;
      }
      if (is_quantifier_start()) return syntax("nothing to repeat");
      return add_weight(weight, 1);
    }
    if (c == '(' && peek(1) == '?') {
      const char32_t kind = peek(2);
      if (kind == '=' || kind == '!') {
        pos_ += 3;
        out_ += kind == '=' ? "(?=" : "(?!";
        has_lookahead_ = true;
        std::size_t inner = 0;
        if (!group_body(inner)) return false;
        if (is_quantifier_start()) return syntax("nothing to repeat");
        return add_weight(weight, inner + 2);
      }
      if (kind == '<') {
        if (peek(3) == '=' || peek(3) == '!') return unsupported("lookbehind assertions");
        return unsupported("named groups");
      }
      if (kind == ':') {
        pos_ += 3;
        out_ += "(?:";
        std::size_t inner = 0;
        if (!group_body(inner)) return false;
        return quantifier(inner + 2, weight);
      }
      if (kind == 'i' || kind == 'm' || kind == 's' || kind == '-') {
        return unsupported("modifier groups");
      }
      return syntax("invalid group");
    }
    if (c == '(') {
      ++pos_;
      ++capture_count_;
      out_.push_back('(');
      std::size_t inner = 0;
      if (!group_body(inner)) return false;
      return quantifier(inner + 2, weight);
    }
    if (c == '*' || c == '+' || c == '?' || c == '{') return syntax("nothing to repeat");
    if (c == '}' || c == ']') return syntax("lone quantifier brackets");
    if (c == '.') {
      ++pos_;
      ByteSet dot;
      dot.ascii.set();
      dot.ascii.reset('\n');
      dot.ascii.reset('\r');
      dot.non_ascii = true;
      emit_set(out_, dot);
    } else if (c == '[') {
      ByteSet set;
      if (!character_class(set)) return false;
      emit_set(out_, set);
    } else if (c == '\\') {
      if (!atom_escape()) return false;
    } else {
      ++pos_;
      emit_literal(c);
    }
    return quantifier(1, weight);
  }

  // After the opening of a group: its disjunction and the closing parenthesis.
  bool group_body(std::size_t& inner) {
    if (!enter() || !disjunction(inner)) return false;
    if (peek() != ')' || at_end()) return syntax("unterminated group");
    ++pos_;
    out_.push_back(')');
    --depth_;
    return true;
  }

  void emit_literal(char32_t c) {
    ByteSet set;
    add_range(set, c, c, ignore_case_);
    emit_set(out_, set);
  }

  // Reads a decimal number, saturating far above any limit we accept.
  std::uint64_t decimal() {
    std::uint64_t value = 0;
    while (is_decimal_digit(peek()) && !at_end()) {
      value = std::min<std::uint64_t>(value * 10 + (peek() - '0'), 1'000'000'000);
      ++pos_;
    }
    return value;
  }

  bool quantifier(std::size_t atom_weight, std::size_t& weight) {
    if (!is_quantifier_start()) return add_weight(weight, atom_weight);
    const char32_t c = peek();
    std::uint64_t copies = 1;
    std::string text;
    if (c == '{') {
      ++pos_;
      if (!is_decimal_digit(peek())) return syntax("incomplete quantifier");
      const std::uint64_t minimum = decimal();
      std::uint64_t maximum = minimum;
      bool unbounded = false;
      if (peek() == ',') {
        ++pos_;
        if (is_decimal_digit(peek())) {
          maximum = decimal();
        } else {
          unbounded = true;
        }
      }
      if (peek() != '}') return syntax("incomplete quantifier");
      ++pos_;
      if (!unbounded && maximum < minimum) return syntax("numbers out of order in quantifier");
      if (minimum > max_repeat_count || maximum > max_repeat_count) {
        return unsupported("repetition count above 1000");
      }
      text.push_back('{');
      text += std::to_string(minimum);
      if (unbounded) {
        text.push_back(',');
      } else if (maximum != minimum) {
        text.push_back(',');
        text += std::to_string(maximum);
      }
      text += "}";
      copies = (unbounded ? minimum + 1 : maximum) + 1;
    } else {
      ++pos_;
      text.push_back(static_cast<char>(c));
      copies = 2;
    }
    if (peek() == '?' && !at_end()) {
      ++pos_;
      text.push_back('?');
    }
    if (is_quantifier_start()) return syntax("nothing to repeat");
    // std::regex copies the atom once per required or optional repetition.
    if (atom_weight * copies > max_weight) return unsupported("expression too large");
    out_ += text;
    return add_weight(weight, atom_weight * copies);
  }

  // After a backslash outside a class.
  bool atom_escape() {
    ++pos_;  // the backslash
    if (at_end()) return syntax("\\ at end of pattern");
    const char32_t c = peek();
    if (c >= '1' && c <= '9') {
      max_back_reference_ = std::max<std::uint64_t>(max_back_reference_, decimal());
      out_ += "[^\\s\\S]";  // placeholder; the whole expression is refused in run()
      return true;
    }
    if (c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W') {
      ++pos_;
      emit_set(out_, class_escape_set(c));
      return true;
    }
    if (c == 'p' || c == 'P') return unsupported("Unicode property escapes");
    if (c == 'k') {
      if (has_named_groups_) return unsupported("named back references");
      return syntax("invalid named reference");
    }
    char32_t value = 0;
    if (!character_escape(false, value)) return false;
    emit_literal(value);
    return true;
  }

  // A CharacterEscape (or, in a class, also \b and the reserved punctuators); pos_ is on the
  // character after the backslash.
  bool character_escape(bool in_class, char32_t& value) {
    const char32_t c = peek();
    ++pos_;
    switch (c) {
      case 'f':
        value = '\f';
        return true;
      case 'n':
        value = '\n';
        return true;
      case 'r':
        value = '\r';
        return true;
      case 't':
        value = '\t';
        return true;
      case 'v':
        value = '\v';
        return true;
      case 'c':
        if (!is_ascii_letter(peek())) return syntax("invalid unicode escape");
        value = peek() % 32;
        ++pos_;
        return true;
      case '0':
        if (is_decimal_digit(peek())) return syntax("invalid decimal escape");
        value = 0;
        return true;
      case 'x': {
        const int high = hex_value(peek());
        const int low = hex_value(peek(1));
        if (high < 0 || low < 0) return syntax("invalid escape");
        value = static_cast<char32_t>(high * 16 + low);
        pos_ += 2;
        return true;
      }
      case 'u':
        return unicode_escape(value);
      default:
        break;
    }
    if (is_syntax_character(c) || c == '/') {
      value = c;
      return true;
    }
    if (in_class && (c == 'b' || is_class_set_reserved_punctuator(c))) {
      value = c == 'b' ? U'\b' : c;
      return true;
    }
    return syntax("invalid escape");
  }

  // After "\u": \uXXXX (joining an escaped surrogate pair) or \u{X...}.
  bool unicode_escape(char32_t& value) {
    if (peek() == '{') {
      ++pos_;
      std::uint32_t code = 0;
      std::size_t digits = 0;
      while (hex_value(peek()) >= 0 && !at_end()) {
        code = code * 16 + static_cast<std::uint32_t>(hex_value(peek()));
        if (code > 0x10FFFF) return syntax("invalid unicode escape");
        ++pos_;
        ++digits;
      }
      if (digits == 0 || peek() != '}') return syntax("invalid unicode escape");
      ++pos_;
      value = code;
      return true;
    }
    auto four_hex = [this](std::size_t at, char32_t& out) {
      char32_t code = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        const int digit = hex_value(peek(at + k));
        if (digit < 0) return false;
        code = code * 16 + static_cast<char32_t>(digit);
      }
      out = code;
      return true;
    };
    if (!four_hex(0, value)) return syntax("invalid unicode escape");
    pos_ += 4;
    char32_t low = 0;
    if (value >= 0xD800 && value <= 0xDBFF && peek() == '\\' && peek(1) == 'u' &&
        four_hex(2, low) && low >= 0xDC00 && low <= 0xDFFF) {
      value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
      pos_ += 6;
    }
    return true;
  }

  // A class with the `v` flag; pos_ is on '['. Produces the folded set.
  bool character_class(ByteSet& result) {
    ++pos_;
    if (!enter()) return false;
    bool negated = false;
    if (peek() == '^' && !at_end()) {
      negated = true;
      ++pos_;
    }
    bool has_strings = false;
    if (!class_contents(result, has_strings)) return false;
    if (peek() != ']' || at_end()) return syntax("unterminated character class");
    ++pos_;
    --depth_;
    if (has_strings) {
      if (negated) return syntax("negated character class may contain strings");
      return unsupported("strings in character classes");
    }
    if (negated) result = result.complement();
    return true;
  }

  bool is_operator(char32_t c) const { return peek() == c && peek(1) == c; }

  bool class_contents(ByteSet& result, bool& has_strings) {
    if (peek() == ']') return true;
    // The first operand decides between union, intersection and subtraction.
    ByteSet first;
    bool first_is_range = false;
    if (!class_operand_or_range(first, has_strings, first_is_range)) return false;
    result = first;
    if (is_operator('&') || is_operator('-')) {
      const char32_t op = peek();
      if (first_is_range) return syntax("invalid set operation in character class");
      while (is_operator(op)) {
        pos_ += 2;
        if (op == '&' && peek() == '&') return syntax("invalid character in character class");
        ByteSet operand;
        bool operand_is_range = false;
        if (!class_operand_or_range(operand, has_strings, operand_is_range)) return false;
        if (operand_is_range) return syntax("invalid set operation in character class");
        if (op == '&') {
          result &= operand;
        } else {
          result.subtract(operand);
        }
      }
      if (peek() != ']') return syntax("invalid set operation in character class");
      return true;
    }
    while (!at_end() && peek() != ']') {
      if (is_operator('&') || is_operator('-')) {
        return syntax("invalid set operation in character class");
      }
      ByteSet operand;
      bool ignored = false;
      if (!class_operand_or_range(operand, has_strings, ignored)) return false;
      result |= operand;
    }
    return true;
  }

  // A nested class, a class escape, \q{...}, a single character or a range of two.
  bool class_operand_or_range(ByteSet& set, bool& has_strings, bool& is_range) {
    is_range = false;
    if (at_end()) return syntax("unterminated character class");
    const char32_t c = peek();
    if (c == '[') return character_class(set);
    if (c == '\\') {
      const char32_t e = peek(1);
      if (e == 'd' || e == 'D' || e == 's' || e == 'S' || e == 'w' || e == 'W') {
        pos_ += 2;
        set = class_escape_set(e);
        return true;
      }
      if (e == 'p' || e == 'P') return unsupported("Unicode property escapes");
      if (e == 'q') {
        pos_ += 2;
        return string_disjunction(set, has_strings);
      }
    }
    char32_t first = 0;
    if (!class_set_character(first)) return false;
    char32_t last = first;
    if (peek() == '-' && peek(1) != '-' && !at_end()) {
      ++pos_;
      if (!class_set_character(last)) return false;
      if (last < first) return syntax("range out of order in character class");
      is_range = true;
    }
    add_range(set, first, last, ignore_case_);
    return true;
  }

  bool class_set_character(char32_t& value) {
    if (at_end()) return syntax("unterminated character class");
    const char32_t c = peek();
    if (c == '\\') {
      ++pos_;
      if (at_end()) return syntax("\\ at end of pattern");
      return character_escape(true, value);
    }
    if (is_class_set_syntax_character(c)) return syntax("invalid character in character class");
    if (is_double_punctuator_character(c) && peek(1) == c) {
      return syntax("invalid set operation in character class");
    }
    value = c;
    ++pos_;
    return true;
  }

  // After "\q": {a|bc|...}. Single characters join the set; longer or empty strings cannot be
  // expressed as a byte class.
  bool string_disjunction(ByteSet& set, bool& has_strings) {
    if (peek() != '{') return syntax("invalid escape");
    ++pos_;
    std::size_t length = 0;
    char32_t only = 0;
    while (true) {
      if (at_end()) return syntax("unterminated character class");
      const char32_t c = peek();
      if (c == '}' || c == '|') {
        if (length == 1) {
          add_range(set, only, only, ignore_case_);
        } else {
          has_strings = true;
        }
        length = 0;
        ++pos_;
        if (c == '}') return true;
        continue;
      }
      char32_t value = 0;
      if (!class_set_character(value)) return false;
      only = value;
      ++length;
    }
  }

  std::u32string src_;
  bool ignore_case_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t capture_count_ = 0;
  std::uint64_t max_back_reference_ = 0;
  bool has_named_groups_ = false;
  bool has_lookahead_ = false;
  std::string out_;
  std::string error_;
};

}  // namespace

Result<Translation> translate(std::string_view pattern, bool ignore_case) {
  return Translator(utf8::decode(pattern), ignore_case).run();
}

}  // namespace tavrolinde::url::ecmascript
