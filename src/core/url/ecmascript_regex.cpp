/*
 * Parses an ECMAScript pattern written for the `v` flag and rewrites it as an expression that
 * matches bytes. A recursive-descent parser walks the decoded code points once and appends the
 * output as it reads, so there is no syntax tree. Each character, class or escape becomes a
 * ByteSet, which emit_set writes as one atom that a quantifier can follow. What depends on the
 * whole pattern, such as capture slots and the targets of back references, is recorded on the way
 * and settled by finish() after the parse. Parse methods return false on failure and leave the
 * first message in error_, which run() turns into the result.
 */
#include "core/url/ecmascript_regex.hpp"

#include <bitset>
#include <cstdint>
#include <string>

#include "core/base/ascii.hpp"
#include "core/url/identifier_table.hpp"
#include "core/url/utf8.hpp"

namespace tavrolinde::url::ecmascript {
namespace {

using text::hex_value;
using text::is_ascii_alpha;
using text::is_ascii_digit;

// 0 is excluded because peek() returns it past the end of the pattern, where it must not pass for
// a character.
bool is_syntax_character(char32_t c) {
  return c != 0 && std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}
bool is_class_set_syntax_character(char32_t c) {
  return c != 0 && std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
}
// In a class these may follow a backslash even though they are no syntax characters; `\-` in a
// class is accepted through this set.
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

  // Flips the flag together with the 128 bits, so a purely ASCII set turns into one that holds all
  // bytes from 0x80 up.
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
  // The bound of 128 keeps the index inside the bitset. A range such as `a` to U+00E9 sets 0x61 to
  // 0x7F here and leaves the rest to the flag below.
  for (char32_t c = first; c <= last && c < 128; ++c) {
    set.ascii.set(c);
    // Bit 0x20 is the only difference between the cases of an ASCII letter: 'a' is 0x61 and 'A' is
    // 0x41. The letter test matters, since flipping the bit in a digit would add an unrelated
    // character.
    if (ignore_case && is_ascii_alpha(c)) set.ascii.set(c ^ 0x20);
  }
  if (last >= 128) {
    // Only a range of more than one code point stands for "non-ASCII characters" in general;
    // a single non-ASCII character matches no canonical URL component.
    if (first != last) set.non_ascii = true;
    // Applies to single characters too: U+212A alone, with case folding, gives the set {K, k} and
    // no flag; without folding it gives the empty set.
    if (ignore_case) {
      if (first <= 0x17F && last >= 0x17F) set.ascii.set('s'), set.ascii.set('S');
      if (first <= 0x212A && last >= 0x212A) set.ascii.set('k'), set.ascii.set('K');
    }
  }
}

// The lower-case escapes are built from ASCII members only, and the upper-case ones are their
// complements, so \D, \S and \W include every non-ASCII byte while \d, \s and \w include none.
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

// Escaping everything but letters and digits means no literal can act as an operator in the
// output: '.' is written \x2E. A NUL becomes the text \x00, which keeps the raw byte free to serve
// as reference_mark.
void append_byte(std::string& out, unsigned value) {
  if (text::is_ascii_alphanumeric(value)) {
    out.push_back(static_cast<char>(value));
    return;
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  out += "\\x";
  out.push_back(hex[value >> 4]);
  out.push_back(hex[value & 0xF]);
}

// Writes the set as one atom: a small ASCII set as an alternation of literals, the empty set as
// an assertion that always fails, anything else as a bracket expression.
void emit_set(std::string& out, const ByteSet& set) {
  // With non_ascii set, the members are the excluded ASCII characters and the bracket below is
  // negated, so bytes from 0x80 up match without being listed. The dot, which lacks \n and \r,
  // comes out as [^\x0A\x0D].
  const std::bitset<128> members = set.non_ascii ? ~set.ascii : set.ascii;
  if (members.none()) {
    // No members with the flag means nothing is excluded, hence any byte; without it the set is
    // empty, as from `[]`. The failing lookahead is wrapped in a group so that a following
    // quantifier has an atom to apply to.
    out += set.non_ascii ? "[\\s\\S]" : "(?:(?!))";
    return;
  }
  if (!set.non_ascii && members.count() <= 4) {
    // Two or more literals need the group, or the alternation would spill into its surroundings
    // and a quantifier would bind to the last one only. A folded `a` becomes (?:A|a); a single
    // literal stands alone.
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
    // A run of one is written once, a run of two as both characters, and a longer one with a
    // hyphen: 0 to 9 gives 0-9.
    if (last > c) {
      if (last > c + 1) out.push_back('-');
      append_byte(out, last);
    }
    // Resumes at the end of the run; the loop's increment then steps past it.
    c = last;
  }
  out.push_back(']');
}

// Serves one translation: run() starts at the first code point and consumes the parser's state, so
// it is called once per object.
class Translator {
 public:
  Translator(std::u32string source, bool ignore_case)
      : src_(std::move(source)), ignore_case_(ignore_case) {
    // \k is only valid when the expression has named groups.
    for (std::size_t i = 0; i + 3 < src_.size(); ++i) {
      // Scanned before parsing because \k<name> may stand ahead of the group it names.
      if (src_[i] == '(' && src_[i + 1] == '?' && src_[i + 2] == '<' && src_[i + 3] != '=' &&
          src_[i + 3] != '!') {
        has_named_groups_ = true;
      }
    }
  }

  // At the top level disjunction() stops without error only at the end or at a ')' that no group
  // opened, so any input left over is an error.
  Result<Translation> run() {
    std::size_t weight = 0;
    bool nullable = false;
    if (disjunction(weight, nullable) && pos_ < src_.size()) {
      syntax(src_[pos_] == ')' ? "unmatched ')'" : "unexpected character");
    }
    if (!error_.empty()) return fail(error_);
    return finish(weight);
  }

 private:
  bool at_end(std::size_t ahead = 0) const { return pos_ + ahead >= src_.size(); }
  // Reading past the end gives 0, which a NUL in the pattern gives too; only at_end() tells them
  // apart.
  char32_t peek(std::size_t ahead = 0) const { return at_end(ahead) ? 0 : src_[pos_ + ahead]; }

  // Keeps the first message, which is the one closest to the cause, and returns false so that a
  // caller can report and leave in one statement.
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
  // Groups, lookaheads and nested classes share this depth, which bounds the parser's recursion.
  // The count goes down again only after a successful close, as a failure ends the translation.
  bool enter() {
    if (++depth_ > max_nesting_depth) return unsupported("nesting too deep");
    return true;
  }

  // Groups in the order they open: whether the translation captures them.
  struct Group {
    bool captures = false;
    std::size_t number = 0;  // ECMAScript's capture number, 0 if none
  };
  // A back reference by number, or by name until names are resolved.
  struct BackReference {
    std::size_t number = 0;
    std::u32string name;
  };
  // Holds an index into groups_ instead of a slot, because an enclosing or earlier group may still
  // change slot numbers. The captures are ECMAScript numbers, both ends inclusive.
  struct PendingIteration {
    std::size_t group = 0;
    std::size_t first_capture = 0, last_capture = 0;
  };
  // Back references are written as this byte, the index into back_references_, and this byte
  // again, until the slots are known; the translation never holds a raw NUL otherwise.
  static constexpr char reference_mark = '\0';

  // Runs after the whole pattern is read, because references may point forward: `\2(a)(b)` is
  // valid, while `\3` there is rejected for exceeding the two captures.
  Result<Translation> finish(std::size_t weight) {
    for (BackReference& reference : back_references_) {
      if (reference.name.empty()) {
        if (reference.number > capture_count_) return fail("invalid back reference");
        continue;
      }
      // Unnamed captures have an empty entry, so index n belongs to capture n + 1. At most one
      // entry can match, since term() refuses duplicate names.
      for (std::size_t n = 0; n < capture_names_.size(); ++n) {
        if (capture_names_[n] == reference.name) reference.number = n + 1;
      }
      if (reference.number == 0) {
        return fail("invalid regular expression: invalid named capture referenced");
      }
    }
    Translation translation;
    translation.capture_count = capture_count_;
    translation.capture_slots.assign(capture_count_ + 1, 0);
    std::vector<std::size_t> group_slots(groups_.size(), 0);
    std::size_t slot = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      // Slots follow opening order, as the written parentheses do, and can run ahead of capture
      // numbers. In `(?:(a)?)*(b)` the outer group is made capturing and takes slot 1, so captures
      // 1 and 2 get slots 2 and 3 and capture_slots is {0, 2, 3}.
      if (!groups_[g].captures) continue;
      group_slots[g] = ++slot;
      if (groups_[g].number != 0) translation.capture_slots[groups_[g].number] = slot;
    }
    translation.slot_count = slot;
    for (const PendingIteration& pending : iterations_) {
      translation.optional_iterations.push_back(
          {group_slots[pending.group], pending.first_capture, pending.last_capture});
    }
    // Replace the back-reference marks by slots.
    std::string source;
    source.reserve(out_.size());
    for (std::size_t i = 0; i < out_.size(); ++i) {
      if (out_[i] != reference_mark) {
        source.push_back(out_[i]);
        continue;
      }
      const std::size_t end = out_.find(reference_mark, i + 1);
      const std::size_t index = std::stoul(out_.substr(i + 1, end - i - 1));
      // The group ends the number: without it, a literal digit after the reference would be read
      // as part of it. It also gives a quantifier that follows the mark a single atom.
      source += "(?:\\";
      source += std::to_string(translation.capture_slots[back_references_[index].number]);
      source += ')';
      // Leaves i on the closing mark, which the loop's increment skips.
      i = end;
    }
    translation.source = std::move(source);
    translation.weight = weight;
    translation.has_lookahead = has_lookahead_;
    translation.has_back_references = !back_references_.empty();
    return translation;
  }

  // Adds to weight, which the caller initialises, and reports nullable if at least one branch can
  // match the empty string.
  bool disjunction(std::size_t& weight, bool& nullable) {
    if (!alternative(weight, nullable)) return false;
    while (peek() == '|' && !at_end()) {
      ++pos_;
      out_.push_back('|');
      bool other = false;
      if (!add_weight(weight, 1) || !alternative(weight, other)) return false;
      nullable = nullable || other;
    }
    return true;
  }

  // A sequence can be empty only if all its terms can. Starting from true also covers an
  // alternative without terms, as in `(a|)`. Stops at '|' or ')' without consuming it.
  bool alternative(std::size_t& weight, bool& nullable) {
    nullable = true;
    while (!at_end() && peek() != '|' && peek() != ')') {
      bool term_nullable = false;
      if (!term(weight, term_nullable)) return false;
      nullable = nullable && term_nullable;
    }
    return true;
  }

  // A group of any kind; pos_ is past its opening, which the translation writes as opening.
  // number is its capture number, 0 for none.
  bool group(std::string_view opening, std::size_t number, std::size_t& weight, bool& nullable) {
    const std::size_t index = groups_.size();
    groups_.push_back({number != 0, number});
    // Remembered because the opening may be rewritten once the body is known. The rewrite moves
    // only text after this point, so the positions that enclosing groups hold stay valid.
    const std::size_t opening_at = out_.size();
    out_ += opening;
    // A capturing group counts itself; another starts at the next number to be given out. If no
    // capture opens inside, capture_count_ stays below first_capture and the test further down
    // fails.
    const std::size_t first_capture = number != 0 ? number : capture_count_ + 1;
    std::size_t inner = 0;
    bool body_nullable = false;
    if (!group_body(inner, body_nullable)) return false;
    std::uint64_t minimum = 1;
    // The group itself weighs 2 on top of its body, and the quantifier multiplies the sum.
    // `(a{10}){10}` gives 1 × 11 = 11 for the atom, then (11 + 2) × 11 = 143.
    if (!quantifier(inner + 2, weight, minimum)) return false;
    nullable = body_nullable || minimum == 0;
    // Only an iteration that can be empty and holds captures shows the rule.
    if (minimum == 0 && body_nullable && capture_count_ >= first_capture) {
      // The iteration is reported by slot, so a group that does not capture has to become one. Its
      // ECMAScript number stays 0, which keeps it out of capture_slots.
      if (!groups_[index].captures) {
        out_.replace(opening_at, opening.size(), "(");
        groups_[index].captures = true;
      }
      // The group has just closed, so capture_count_ is the last capture inside it. Nested groups
      // were finished earlier, which puts inner iterations before outer ones.
      iterations_.push_back({index, first_capture, capture_count_});
    }
    return true;
  }

  // After "(?<": the group's name up to and including '>'.
  bool group_name(std::u32string& name) {
    while (!at_end() && peek() != '>') {
      char32_t c = peek();
      ++pos_;
      if (c == '\\') {
        if (peek() != 'u') return syntax("invalid capture group name");
        ++pos_;
        if (!unicode_escape(c)) return false;
      }
      // The first character has the stricter rule; a digit, for example, can only continue a name.
      // Escaped characters pass through the same test after decoding.
      const bool valid = name.empty()
                             ? (c == '$' || c == '_' || is_id_start(c))
                             : (c == '$' || c == 0x200C || c == 0x200D || is_id_continue(c));
      if (!valid) return syntax("invalid capture group name");
      name.push_back(c);
    }
    if (at_end() || name.empty()) return syntax("invalid capture group name");
    ++pos_;
    return true;
  }

  // '{' counts even if no valid count follows, because under the `v` flag it cannot stand for
  // itself.
  bool is_quantifier_start() const {
    const char32_t c = peek();
    return !at_end() && (c == '*' || c == '+' || c == '?' || c == '{');
  }

  bool term(std::size_t& weight, bool& nullable) {
    // Right for assertions, lookaheads and back references, which can all succeed without
    // consuming anything; groups and other atoms overwrite it.
    nullable = true;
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
        bool ignored = false;
        // Whether the body can be empty does not matter, since a lookahead consumes nothing either
        // way.
        if (!group_body(inner, ignored)) return false;
        if (is_quantifier_start()) return syntax("nothing to repeat");
        return add_weight(weight, inner + 2);
      }
      if (kind == '<') {
        if (peek(3) == '=' || peek(3) == '!') return unsupported("lookbehind assertions");
        pos_ += 3;
        std::u32string name;
        if (!group_name(name)) return false;
        for (const std::u32string& other : capture_names_) {
          if (other == name) return unsupported("duplicate group names");
        }
        capture_names_.push_back(std::move(name));
        // The number is taken before the body is parsed, so captures count by opening parenthesis.
        // Each increment goes with one new entry in capture_names_; the unnamed case below adds an
        // empty one to keep the two in step.
        return group("(", ++capture_count_, weight, nullable);
      }
      if (kind == ':') {
        pos_ += 3;
        return group("(?:", 0, weight, nullable);
      }
      if (kind == 'i' || kind == 'm' || kind == 's' || kind == '-') {
        return unsupported("modifier groups");
      }
      return syntax("invalid group");
    }
    if (c == '(') {
      ++pos_;
      capture_names_.emplace_back();
      return group("(", ++capture_count_, weight, nullable);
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
      bool is_reference = false;
      if (!atom_escape(is_reference)) return false;
      // Leaves nullable true: the referenced group may have captured the empty string or taken no
      // part.
      if (is_reference) {
        std::uint64_t ignored = 0;
        return quantifier(1, weight, ignored);
      }
    } else {
      ++pos_;
      emit_literal(c);
    }
    std::uint64_t minimum = 1;
    if (!quantifier(1, weight, minimum)) return false;
    nullable = minimum == 0;
    return true;
  }

  // After the opening of a group: its disjunction and the closing parenthesis.
  bool group_body(std::size_t& inner, bool& nullable) {
    if (!enter() || !disjunction(inner, nullable)) return false;
    if (peek() != ')' || at_end()) return syntax("unterminated group");
    ++pos_;
    out_.push_back(')');
    --depth_;
    return true;
  }

  // Case folding is spelled out here, so `k` becomes (?:K|k). Other than the two that fold to
  // ASCII, a lone non-ASCII character yields the empty set and thus an atom that never matches.
  void emit_literal(char32_t c) {
    ByteSet set;
    add_range(set, c, c, ignore_case_);
    emit_set(out_, set);
  }

  // Reads a decimal number, saturating far above any limit we accept.
  std::uint64_t decimal() {
    std::uint64_t value = 0;
    while (is_ascii_digit(peek()) && !at_end()) {
      // Clamping at each digit keeps the product within 64 bits however many digits follow, and
      // all of them are still consumed.
      value = std::min<std::uint64_t>(value * 10 + (peek() - '0'), 1'000'000'000);
      ++pos_;
    }
    return value;
  }

  // minimum: the quantifier's least count, 1 without a quantifier.
  bool quantifier(std::size_t atom_weight, std::size_t& weight, std::uint64_t& minimum) {
    minimum = 1;
    if (!is_quantifier_start()) return add_weight(weight, atom_weight);
    const char32_t c = peek();
    std::uint64_t copies = 1;
    std::string text;
    if (c == '{') {
      ++pos_;
      if (!is_ascii_digit(peek())) return syntax("incomplete quantifier");
      minimum = decimal();
      std::uint64_t maximum = minimum;
      bool unbounded = false;
      if (peek() == ',') {
        ++pos_;
        if (is_ascii_digit(peek())) {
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
      // Rebuilt from the parsed numbers, which normalises the spelling: `{007}` becomes {7} and
      // `{2,2}` becomes {2}.
      text += std::to_string(minimum);
      if (unbounded) {
        text.push_back(',');
      } else if (maximum != minimum) {
        text.push_back(',');
        text += std::to_string(maximum);
      }
      text += "}";
      // One more than the largest count, or two more than the minimum if there is no upper limit:
      // `{2,5}` counts 6 copies and `{3,}` counts 5.
      copies = (unbounded ? minimum + 1 : maximum) + 1;
    } else {
      ++pos_;
      text.push_back(static_cast<char>(c));
      copies = 2;
      minimum = c == '+' ? 1 : 0;
    }
    if (peek() == '?' && !at_end()) {
      ++pos_;
      text.push_back('?');
    }
    if (is_quantifier_start()) return syntax("nothing to repeat");
    // A required or optional repetition counts the atom once more toward the size bound.
    if (atom_weight * copies > max_weight) return unsupported("expression too large");
    out_ += text;
    return add_weight(weight, atom_weight * copies);
  }

  // The index is the size before the push. Text between the marks is decimal digits only, so
  // finish() can find the closing mark with a plain search.
  void emit_back_reference(BackReference reference) {
    out_.push_back(reference_mark);
    out_ += std::to_string(back_references_.size());
    out_.push_back(reference_mark);
    back_references_.push_back(std::move(reference));
  }

  // After a backslash outside a class. is_reference: it was a back reference.
  bool atom_escape(bool& is_reference) {
    ++pos_;  // the backslash
    if (at_end()) return syntax("\\ at end of pattern");
    const char32_t c = peek();
    if (c >= '1' && c <= '9') {
      is_reference = true;
      // Takes all the digits, so `\10` is reference 10 even when fewer groups exist; finish() then
      // rejects it. `\0` does not come here and is a character escape.
      emit_back_reference({static_cast<std::size_t>(decimal()), {}});
      return true;
    }
    if (c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W') {
      ++pos_;
      emit_set(out_, class_escape_set(c));
      return true;
    }
    if (c == 'p' || c == 'P') return unsupported("Unicode property escapes");
    if (c == 'k') {
      if (!has_named_groups_ || peek(1) != '<') return syntax("invalid named reference");
      pos_ += 2;
      BackReference reference;
      if (!group_name(reference.name)) return false;
      is_reference = true;
      emit_back_reference(std::move(reference));
      return true;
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
        if (!is_ascii_alpha(peek())) return syntax("invalid unicode escape");
        // Letters of both cases give the same control character: 'J' is 74 and 'j' is 106, and
        // both leave 10, the newline.
        value = peek() % 32;
        ++pos_;
        return true;
      case '0':
        // A digit after \0 would make it an octal escape, which is an error in this mode.
        if (is_ascii_digit(peek())) return syntax("invalid decimal escape");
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
    // Any other escaped character is refused instead of standing for itself, so `\a` is an error.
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
        // Checked after each digit, so the value cannot overflow 32 bits, while leading zeros
        // remain unlimited.
        if (code > 0x10FFFF) return syntax("invalid unicode escape");
        ++pos_;
        ++digits;
      }
      if (digits == 0 || peek() != '}') return syntax("invalid unicode escape");
      ++pos_;
      value = code;
      return true;
    }
    // Writes to out only if all four digits are valid, and does not move pos_, so it can look
    // ahead.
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
    // Judged after the closing bracket, so a syntax error later in the class is reported first. A
    // nested class fails here itself, so its strings never reach the outer one.
    if (has_strings) {
      if (negated) return syntax("negated character class may contain strings");
      return unsupported("strings in character classes");
    }
    // Folding took place as characters were added, so with ignore_case `[^a]` excludes both 'a'
    // and 'A'.
    if (negated) result = result.complement();
    return true;
  }

  bool is_operator(char32_t c) const { return peek() == c && peek(1) == c; }

  // Operators of one kind apply from left to right: `[\w--\d--_]` removes the digits, then the
  // underscore, and leaves the letters. Kinds do not mix without nested brackets.
  bool class_contents(ByteSet& result, bool& has_strings) {
    if (peek() == ']') return true;
    // The first operand decides between union, intersection and subtraction.
    ByteSet first;
    bool first_is_range = false;
    if (!class_operand_or_range(first, has_strings, first_is_range)) return false;
    result = first;
    if (is_operator('&') || is_operator('-')) {
      const char32_t op = peek();
      // A range has to be bracketed to be an operand: `[a-z--b]` is an error, `[[a-z]--b]` is not.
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
      // Reached when the same operator does not follow; a different operator or a plain character
      // here means a mix, as in `[\w--\d_]`.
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
    // A doubled hyphen is the subtraction operator, so `[a--b]` ends the operand after `a` and
    // leaves both hyphens for class_contents().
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
    // A single one is an ordinary character, as in `[a&b]`; doubled, it is reserved and needs a
    // backslash.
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
      // Read only when length is 1, so overwriting it for longer strings does no harm.
      only = value;
      ++length;
    }
  }

  std::u32string src_;
  bool ignore_case_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t capture_count_ = 0;
  std::vector<std::u32string> capture_names_;  // [n - 1]: capture n's name, empty if none
  std::vector<Group> groups_;
  std::vector<PendingIteration> iterations_;
  std::vector<BackReference> back_references_;
  bool has_named_groups_ = false;
  bool has_lookahead_ = false;
  std::string out_;
  // Empty as long as nothing has failed; run() decides between error and result by it.
  std::string error_;
};

}  // namespace

// Letter case is written into the sets here, so at match time only back references still have to
// compare without case.
Result<Translation> translate(std::string_view pattern, bool ignore_case) {
  return Translator(utf8::decode(pattern), ignore_case).run();
}

}  // namespace tavrolinde::url::ecmascript
