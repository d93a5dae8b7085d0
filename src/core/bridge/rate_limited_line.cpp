/*
 * Writes one fixed line at a bounded rate, counting the reports that fall inside the interval.
 */
#include "core/bridge/rate_limited_line.hpp"

#include <cstdio>
#include <utility>

namespace tavrolinde::bridge {

RateLimitedLine::RateLimitedLine(std::string line, std::chrono::steady_clock::duration interval,
                                 Sink sink, Clock clock)
    : line_(std::move(line)),
      interval_(interval),
      sink_(sink ? std::move(sink) : Sink([](std::string_view text) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
      })),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void RateLimitedLine::report() {
  // Held through the clock and sink calls, so neither may call report() on this object.
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // With a 10 s interval and reports at 0, 3, 7 and 12 s, lines go out at 0 and 12, the second
  // counting 2 more; written_ lets the first through whatever the clock reads.
  if (written_ && now < next_line_at_) {
    ++unwritten_;
    return;
  }
  std::string text = line_;
  if (unwritten_ > 0) {
    text += " (and " + std::to_string(unwritten_) + " more since the previous line)";
  }
  written_ = true;
  next_line_at_ = now + interval_;
  unwritten_ = 0;
  // Under the lock, so lines never interleave and the counts stay in order.
  sink_(text);
}

}  // namespace tavrolinde::bridge
