#pragma once

// A backtracking matcher for the expressions that ecmascript::translate writes. It follows
// ECMAScript's matching order exactly, including the rule that an iteration of a quantifier
// beyond its minimum may not match the empty string.
//
// Most expressions are linear (is_linear()): the matcher remembers the states that failed and
// never explores one twice. A quantified atom that can match the empty string adds to a state
// whether its iteration has consumed anything yet. Back references make remembering unsound
// (as do more than 16 such atoms, which would make too many states); backtracking can then
// take time exponential in the input, so every match has a step budget: a match that needs
// more steps is an error, never a long run.
// The matcher's own state lives on the heap; its recursion depth is bounded by the nesting of
// lookaheads in the expression.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace tavrolinde::url::ecmascript {

class BacktrackingRegex {
 public:
  // translated: the source of an ecmascript::Translation; capture_count: its number of slots.
  // ignore_case makes back references compare ASCII letters without case.
  static Result<BacktrackingRegex> compile(std::string_view translated, std::size_t capture_count,
                                           bool ignore_case);

  // [slot]: the capture's begin and end in the input, nothing when it took no part; [0] is the
  // whole match.
  using Captures = std::vector<std::optional<std::pair<std::size_t, std::size_t>>>;

  // Without back references, a match visits each (instruction, position) at most once for each
  // set of iterations of empty-matching quantified atoms that began at that position: time and
  // memory linear in the input for a given expression.
  bool is_linear() const { return memoizable_; }

  // Matches the whole input. No value: no match. Error: more than max_steps steps.
  Result<std::optional<Captures>> match(std::string_view input, std::size_t max_steps) const;

 private:
  enum class Op : std::uint8_t {
    byte_set,        // a: set index
    split,           // try a, then b
    jump,            // a
    save,            // a: capture position index (2 × slot, + 1 for the end)
    clear,           // captures a to b (slots, inclusive) become undefined
    line_start,      // ^
    line_end,        // $
    word_boundary,   // \b; negated: \B
    back_reference,  // a: slot
    look,            // body from the next instruction; continue at a; negated: (?!...)
    look_end,
    mark,      // register a = position
    progress,  // fails when the position equals register a
    match,
  };
  struct Instruction {
    Op op;
    std::uint32_t a = 0, b = 0;
    bool negated = false;
  };
  class Compiler;
  class Matcher;

  std::vector<Instruction> program_;
  std::vector<std::bitset<256>> sets_;
  std::size_t capture_count_ = 0;
  std::size_t register_count_ = 0;
  // Registers that an emptiness check (progress) reads: part of a remembered state.
  std::vector<std::uint32_t> progress_registers_;
  static constexpr std::size_t max_memo_progress_registers = 16;
  bool ignore_case_ = false;
  bool memoizable_ = false;
};

}  // namespace tavrolinde::url::ecmascript
