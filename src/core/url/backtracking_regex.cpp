#include "core/url/backtracking_regex.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>

#include "core/base/ascii.hpp"

namespace tavrolinde::url::ecmascript {
namespace {

constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();
constexpr std::size_t undefined = std::numeric_limits<std::size_t>::max();

using text::hex_value;

bool is_word_byte(char c) {
  return text::is_ascii_alphanumeric(c) || c == '_';
}

}  // namespace

// Reads the translation (a small, regular subset: bytes as letters, digits or \xHH, classes,
// the three group kinds, lookahead, ^ $ \b \B, quantifiers and (?:\N)) into a program.
// A quantified atom is compiled once per copy the quantifier needs, which the translation's
// size limits keep small.
class BacktrackingRegex::Compiler {
 public:
  Compiler(std::string_view source, BacktrackingRegex& out) : src_(source), out_(out) {
    for (std::size_t i = 0; i < src_.size(); ++i) {
      if (src_[i] == '\\') {
        ++i;
      } else if (src_[i] == '[') {
        i = class_end(i) - 1;
      } else if (src_[i] == '(' && (i + 1 >= src_.size() || src_[i + 1] != '?')) {
        capture_positions_.push_back(i);
      }
    }
  }

  Result<void> run() {
    disjunction();
    if (!error_.empty() || pos_ != src_.size()) {
      return fail("cannot run regular expression: " + (error_.empty() ? "stray ')'" : error_));
    }
    emit(Op::match);
    return {};
  }

 private:
  std::size_t emit(Op op, std::uint32_t a = 0, std::uint32_t b = 0, bool negated = false) {
    out_.program_.push_back({op, a, b, negated});
    return out_.program_.size() - 1;
  }
  std::uint32_t here() const { return static_cast<std::uint32_t>(out_.program_.size()); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }
  void error(const char* message) {
    if (error_.empty()) error_ = message;
    pos_ = src_.size();
  }

  // The position after the class that opens at `open`.
  std::size_t class_end(std::size_t open) const {
    std::size_t i = open + 1;
    if (i < src_.size() && src_[i] == '^') ++i;
    while (i < src_.size() && src_[i] != ']') i += src_[i] == '\\' ? 2 : 1;
    return std::min(i + 1, src_.size());
  }

  // The position after the atom (or single character) at `at`.
  std::size_t atom_end(std::size_t at) const {
    if (at >= src_.size()) return at;
    if (src_[at] == '[') return class_end(at);
    if (src_[at] == '\\') {
      std::size_t i = at + 1;
      if (i < src_.size() && src_[i] == 'x') return std::min(at + 4, src_.size());
      if (i < src_.size() && src_[i] >= '0' && src_[i] <= '9') {
        while (i < src_.size() && src_[i] >= '0' && src_[i] <= '9') ++i;
        return i;
      }
      return std::min(at + 2, src_.size());
    }
    if (src_[at] != '(') return at + 1;
    std::size_t depth = 0;
    for (std::size_t i = at; i < src_.size(); ++i) {
      if (src_[i] == '\\') {
        ++i;
      } else if (src_[i] == '[') {
        i = class_end(i) - 1;
      } else if (src_[i] == '(') {
        ++depth;
      } else if (src_[i] == ')' && --depth == 0) {
        return i + 1;
      }
    }
    return src_.size();
  }

  // Where the '|' of the disjunction that starts at pos_ are, up to its closing ')'.
  std::vector<std::size_t> alternative_bars() const {
    std::vector<std::size_t> bars;
    for (std::size_t i = pos_; i < src_.size() && src_[i] != ')';) {
      if (src_[i] == '|') {
        bars.push_back(i);
        ++i;
      } else {
        i = atom_end(i);
      }
    }
    return bars;
  }

  void disjunction() {
    const std::vector<std::size_t> bars = alternative_bars();
    std::vector<std::size_t> exits;
    for (std::size_t i = 0; i <= bars.size(); ++i) {
      std::size_t split = 0;
      if (i < bars.size()) split = emit(Op::split, here() + 1);
      while (pos_ < src_.size() && src_[pos_] != ')' && (i == bars.size() || pos_ < bars[i])) {
        term();
      }
      if (i < bars.size()) {
        exits.push_back(emit(Op::jump));
        out_.program_[split].b = here();
        pos_ = bars[i] + 1;
      }
    }
    for (std::size_t exit : exits) out_.program_[exit].a = here();
  }

  void term() {
    const char c = peek();
    if (c == '^' || c == '$') {
      emit(c == '^' ? Op::line_start : Op::line_end);
      ++pos_;
      return;
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      emit(Op::word_boundary, 0, 0, peek(1) == 'B');
      pos_ += 2;
      return;
    }
    if (c == '(' && peek(1) == '?' && (peek(2) == '=' || peek(2) == '!')) {
      const std::size_t look = emit(Op::look, 0, 0, peek(2) == '!');
      pos_ += 3;
      disjunction();
      if (peek() != ')') return error("unterminated lookahead");
      ++pos_;
      emit(Op::look_end);
      out_.program_[look].a = here();
      return;
    }
    const std::size_t start = pos_;
    const std::size_t end = atom_end(start);
    pos_ = end;
    std::size_t minimum = 1;
    std::size_t maximum = 1;
    if (!quantifier(minimum, maximum)) {
      pos_ = start;
      atom();
      return;
    }
    bool greedy = true;
    if (peek() == '?') {
      greedy = false;
      ++pos_;
    }
    const std::size_t after = pos_;
    repeat(start, minimum, maximum, greedy);
    pos_ = after;
  }

  bool quantifier(std::size_t& minimum, std::size_t& maximum) {
    const char c = peek();
    if (c == '*' || c == '+' || c == '?') {
      minimum = c == '+' ? 1 : 0;
      maximum = c == '?' ? 1 : unbounded;
      ++pos_;
      return true;
    }
    if (c != '{') return false;
    ++pos_;
    minimum = number();
    maximum = minimum;
    if (peek() == ',') {
      ++pos_;
      maximum = peek() == '}' ? unbounded : number();
    }
    if (peek() != '}') {
      error("bad quantifier");
      return false;
    }
    ++pos_;
    return true;
  }

  std::size_t number() {
    std::size_t value = 0;
    while (peek() >= '0' && peek() <= '9') {
      value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(peek() - '0'), 100000);
      ++pos_;
    }
    return value;
  }

  // ECMAScript's repetition: every iteration clears the captures inside the atom, and an
  // iteration beyond the minimum that consumed nothing fails.
  void repeat(std::size_t start, std::size_t minimum, std::size_t maximum, bool greedy) {
    const std::size_t end = atom_end(start);
    const auto first =
        std::lower_bound(capture_positions_.begin(), capture_positions_.end(), start);
    const auto last = std::lower_bound(capture_positions_.begin(), capture_positions_.end(), end);
    const bool has_captures = first != last;
    const auto first_slot = static_cast<std::uint32_t>(first - capture_positions_.begin() + 1);
    const auto last_slot = static_cast<std::uint32_t>(last - capture_positions_.begin());
    const auto iteration = [&] {
      if (has_captures) emit(Op::clear, first_slot, last_slot);
      pos_ = start;
      atom();
    };
    for (std::size_t i = 0; i < minimum && error_.empty(); ++i) iteration();
    if (maximum == minimum) return;
    const auto reg = static_cast<std::uint32_t>(out_.register_count_++);
    std::vector<std::size_t> splits;
    const std::size_t optional = maximum == unbounded ? 1 : maximum - minimum;
    for (std::size_t i = 0; i < optional && error_.empty(); ++i) {
      const std::size_t split = emit(Op::split);
      splits.push_back(split);
      const std::size_t mark = emit(Op::mark, reg);
      iteration();
      const std::size_t progress = emit(Op::progress, reg);
      // An atom that always consumes needs no check (and keeps the program memoizable).
      if (!can_match_empty(mark + 1, progress)) {
        out_.program_[mark] = {Op::jump, static_cast<std::uint32_t>(mark + 1)};
        out_.program_[progress] = {Op::jump, static_cast<std::uint32_t>(progress + 1)};
      }
      if (maximum == unbounded) emit(Op::jump, static_cast<std::uint32_t>(split));
    }
    for (std::size_t split : splits) {
      Instruction& instruction = out_.program_[split];
      const std::uint32_t body = static_cast<std::uint32_t>(split + 1);
      instruction.a = greedy ? body : here();
      instruction.b = greedy ? here() : body;
    }
  }

  // Whether the code in [start, end) can run from start to end without consuming a byte.
  bool can_match_empty(std::size_t start, std::size_t end) const {
    std::vector<bool> seen(end - start + 1, false);
    std::vector<std::size_t> pending{start};
    while (!pending.empty()) {
      const std::size_t pc = pending.back();
      pending.pop_back();
      if (pc == end) return true;
      if (pc < start || pc > end || seen[pc - start]) continue;
      seen[pc - start] = true;
      const Instruction& in = out_.program_[pc];
      switch (in.op) {
        case Op::byte_set:
        case Op::look_end:
        case Op::match:
          break;
        case Op::split:
          pending.push_back(in.a);
          pending.push_back(in.b);
          break;
        case Op::jump:
        case Op::look:
          pending.push_back(in.a);
          break;
        default:
          pending.push_back(pc + 1);
          break;
      }
    }
    return false;
  }

  void atom() {
    const char c = peek();
    if (c == '(') {
      if (peek(1) == '?' && peek(2) == ':') {
        pos_ += 3;
        disjunction();
      } else {
        const auto slot = static_cast<std::uint32_t>(
            std::lower_bound(capture_positions_.begin(), capture_positions_.end(), pos_) -
            capture_positions_.begin() + 1);
        ++pos_;
        emit(Op::save, 2 * slot);
        disjunction();
        emit(Op::save, 2 * slot + 1);
      }
      if (peek() != ')') return error("unterminated group");
      ++pos_;
      return;
    }
    if (c == '\\' && peek(1) >= '0' && peek(1) <= '9') {
      ++pos_;
      const std::size_t slot = number();
      if (slot == 0 || slot > out_.capture_count_) return error("bad back reference");
      emit(Op::back_reference, static_cast<std::uint32_t>(slot));
      return;
    }
    std::bitset<256> set;
    if (c == '[') {
      ++pos_;
      const bool negated = peek() == '^';
      if (negated) ++pos_;
      while (pos_ < src_.size() && peek() != ']') {
        if (peek() == '\\' && (peek(1) == 's' || peek(1) == 'S')) {
          // Only [\s\S] appears: every byte.
          set.set();
          pos_ += 2;
          continue;
        }
        const int first = byte();
        int last = first;
        if (peek() == '-' && peek(1) != ']') {
          ++pos_;
          last = byte();
        }
        if (first < 0 || last < first) return error("bad class");
        for (int b = first; b <= last; ++b) set.set(static_cast<std::size_t>(b));
      }
      if (peek() != ']') return error("unterminated class");
      ++pos_;
      if (negated) set.flip();
    } else {
      const int value = byte();
      if (value < 0) return error("bad literal");
      set.set(static_cast<std::size_t>(value));
    }
    out_.sets_.push_back(set);
    emit(Op::byte_set, static_cast<std::uint32_t>(out_.sets_.size() - 1));
  }

  // A letter, a digit or \xHH.
  int byte() {
    const char c = peek();
    if (c == '\\') {
      if (peek(1) != 'x' || hex_value(peek(2)) < 0 || hex_value(peek(3)) < 0) return -1;
      const int value = hex_value(peek(2)) * 16 + hex_value(peek(3));
      pos_ += 4;
      return value;
    }
    if (c == '\0' || pos_ >= src_.size()) return -1;
    ++pos_;
    return static_cast<unsigned char>(c);
  }

  std::string_view src_;
  BacktrackingRegex& out_;
  std::size_t pos_ = 0;
  std::vector<std::size_t> capture_positions_;  // where each capture opens, in slot order
  std::string error_;
};

Result<BacktrackingRegex> BacktrackingRegex::compile(std::string_view translated,
                                                     std::size_t capture_count, bool ignore_case) {
  BacktrackingRegex regex;
  regex.capture_count_ = capture_count;
  regex.ignore_case_ = ignore_case;
  Compiler compiler(translated, regex);
  if (Result<void> done = compiler.run(); !done) return Unexpected{done.error()};
  bool back_references = false;
  for (const Instruction& in : regex.program_) {
    back_references = back_references || in.op == Op::back_reference;
    if (in.op == Op::progress) regex.progress_registers_.push_back(in.a);
  }
  std::sort(regex.progress_registers_.begin(), regex.progress_registers_.end());
  regex.progress_registers_.erase(
      std::unique(regex.progress_registers_.begin(), regex.progress_registers_.end()),
      regex.progress_registers_.end());
  regex.memoizable_ =
      !back_references && regex.progress_registers_.size() <= max_memo_progress_registers;
  return regex;
}

// Runs the program with an explicit stack of choice points and undo records.
class BacktrackingRegex::Matcher {
 public:
  Matcher(const BacktrackingRegex& regex, std::string_view input, std::size_t max_steps)
      : regex_(regex),
        input_(input),
        max_steps_(max_steps),
        positions_(2 * (regex.capture_count_ + 1), undefined),
        registers_(regex.register_count_, undefined) {
    if (regex.memoizable_) visited_.assign(regex.program_.size() * (input.size() + 1), false);
  }

  // True when the program matched; false when not or out of steps (see exhausted()). With
  // memo, a state seen before is not explored again: it failed then (a success ends the run).
  // Without back references, how a state ends is decided by its instruction, its position and,
  // for each emptiness check still ahead, whether its iteration has consumed anything yet:
  // positions only move forward, so an iteration that began before the position has consumed
  // and passes every later check, and one that began at it passes exactly when something more
  // is consumed. So a state is (instruction, position, the set of checked iterations that began
  // at the position). Captures decide nothing but what a success reports. Lookahead bodies run
  // without memo, as one may succeed and be asked again.
  bool run(std::size_t pc, std::size_t& pos, bool memo) {
    const std::size_t base = stack_.size();
    while (true) {
      if (++steps_ > max_steps_) {
        exhausted_ = true;
        return false;
      }
      const Instruction& in = regex_.program_[pc];
      if (memo && !visited_.empty() && seen_before(pc, pos)) {
        if (!backtrack(base, pc, pos)) return false;
        continue;
      }
      bool ok = true;
      switch (in.op) {
        case Op::byte_set:
          ok = pos < input_.size() &&
               regex_.sets_[in.a].test(static_cast<unsigned char>(input_[pos]));
          if (ok) ++pos, ++pc;
          break;
        case Op::split:
          stack_.push_back({Frame::branch, in.b, pos});
          pc = in.a;
          break;
        case Op::jump:
          pc = in.a;
          break;
        case Op::save:
          set_position(in.a, pos);
          ++pc;
          break;
        case Op::clear:
          for (std::uint32_t slot = in.a; slot <= in.b; ++slot) {
            set_position(2 * slot, undefined);
            set_position(2 * slot + 1, undefined);
          }
          ++pc;
          break;
        case Op::line_start:
          ok = pos == 0;
          ++pc;
          break;
        case Op::line_end:
          ok = pos == input_.size();
          ++pc;
          break;
        case Op::word_boundary: {
          const bool before = pos > 0 && is_word_byte(input_[pos - 1]);
          const bool after = pos < input_.size() && is_word_byte(input_[pos]);
          ok = (before != after) != in.negated;
          ++pc;
          break;
        }
        case Op::back_reference:
          ok = back_reference(in.a, pos);
          ++pc;
          break;
        case Op::look: {
          std::size_t ahead = pos;
          const std::size_t look_base = stack_.size();
          const bool found = run(pc + 1, ahead, false);
          if (exhausted_) return false;
          if (found) {
            // Keep the captures the lookahead set, but never backtrack into it.
            std::erase_if(stack_, [&, i = std::size_t{0}](const Frame& frame) mutable {
              return i++ >= look_base && frame.kind == Frame::branch;
            });
            if (in.negated) unwind(look_base);
          }
          ok = found != in.negated;
          pc = in.a;
          break;
        }
        case Op::look_end:
          return true;
        case Op::mark:
          set_register(in.a, pos);
          ++pc;
          break;
        case Op::progress:
          ok = pos != registers_[in.a];
          ++pc;
          break;
        case Op::match:
          if (pos == input_.size()) return true;
          ok = false;
          break;
      }
      if (ok) continue;
      if (!backtrack(base, pc, pos)) return false;
    }
  }

  // Back to the latest choice point above base, undoing what came after it; false if none.
  bool backtrack(std::size_t base, std::size_t& pc, std::size_t& pos) {
    while (stack_.size() > base) {
      const Frame frame = stack_.back();
      stack_.pop_back();
      if (frame.kind == Frame::branch) {
        pc = frame.index;
        pos = frame.value;
        return true;
      }
      undo(frame);
    }
    return false;
  }

  bool exhausted() const { return exhausted_; }

  Captures captures() const {
    Captures out(regex_.capture_count_ + 1);
    for (std::size_t slot = 0; slot < out.size(); ++slot) {
      if (positions_[2 * slot] != undefined && positions_[2 * slot + 1] != undefined) {
        out[slot] = std::make_pair(positions_[2 * slot], positions_[2 * slot + 1]);
      }
    }
    return out;
  }

 private:
  struct Frame {
    enum Kind : std::uint8_t { branch, position, reg } kind;
    std::uint32_t index;
    std::size_t value;
  };

  // Marks the state visited; true when it was already.
  bool seen_before(std::size_t pc, std::size_t pos) {
    const std::size_t state = pc * (input_.size() + 1) + pos;
    std::uint64_t began_here = 0;  // bit i: progress_registers_[i] holds this position
    for (std::size_t i = 0; i < regex_.progress_registers_.size(); ++i) {
      if (registers_[regex_.progress_registers_[i]] == pos) began_here |= std::uint64_t{1} << i;
    }
    if (began_here == 0) {
      if (visited_[state]) return true;
      visited_[state] = true;
      return false;
    }
    return !visited_empty_iterations_
                .insert((static_cast<std::uint64_t>(state) << max_memo_progress_registers) |
                        began_here)
                .second;
  }

  void set_position(std::uint32_t index, std::size_t value) {
    stack_.push_back({Frame::position, index, positions_[index]});
    positions_[index] = value;
  }
  void set_register(std::uint32_t index, std::size_t value) {
    stack_.push_back({Frame::reg, index, registers_[index]});
    registers_[index] = value;
  }
  void undo(const Frame& frame) {
    if (frame.kind == Frame::position) positions_[frame.index] = frame.value;
    if (frame.kind == Frame::reg) registers_[frame.index] = frame.value;
  }
  void unwind(std::size_t base) {
    while (stack_.size() > base) {
      undo(stack_.back());
      stack_.pop_back();
    }
  }

  // A capture that took no part matches the empty string.
  bool back_reference(std::uint32_t slot, std::size_t& pos) const {
    const std::size_t begin = positions_[2 * slot];
    const std::size_t end = positions_[2 * slot + 1];
    if (begin == undefined || end == undefined) return true;
    const std::size_t length = end - begin;
    if (input_.size() - pos < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
      const char a = input_[begin + i];
      const char b = input_[pos + i];
      // Without case, an ASCII letter also matches its other case (they differ in bit 0x20).
      const bool other_case =
          regex_.ignore_case_ && (a ^ b) == 0x20 && ((a | 0x20) >= 'a' && (a | 0x20) <= 'z');
      if (a != b && !other_case) return false;
    }
    pos += length;
    return true;
  }

  const BacktrackingRegex& regex_;
  std::string_view input_;
  std::size_t max_steps_;
  std::size_t steps_ = 0;
  bool exhausted_ = false;
  std::vector<std::size_t> positions_;
  std::vector<std::size_t> registers_;
  std::vector<Frame> stack_;
  std::vector<bool> visited_;  // [pc × (input size + 1) + position], with memo
  // States whose position begins a checked iteration, with memo: the state above, shifted,
  // with its set of such iterations.
  std::unordered_set<std::uint64_t> visited_empty_iterations_;
};

Result<std::optional<BacktrackingRegex::Captures>> BacktrackingRegex::match(
    std::string_view input, std::size_t max_steps) const {
  Matcher matcher(*this, input, max_steps);
  std::size_t pos = 0;
  const bool matched = matcher.run(0, pos, true);
  if (matcher.exhausted()) {
    return fail("input of " + std::to_string(input.size()) +
                " bytes takes too long to match against this pattern");
  }
  if (!matched) return std::optional<Captures>();
  Captures captures = matcher.captures();
  captures[0] = std::make_pair(std::size_t{0}, input.size());
  return std::optional<Captures>(std::move(captures));
}

}  // namespace tavrolinde::url::ecmascript
