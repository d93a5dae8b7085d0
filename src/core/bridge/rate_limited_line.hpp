#pragma once

// A diagnostic line that anyone who can make requests can trigger, written at a bounded rate:
// the first occurrence at once, then at most one line per interval, which also counts the
// occurrences that were not written since the previous line:
//
//   Bridge: ignored a request with a wrong invoke key
//   Bridge: ignored a request with a wrong invoke key (and 41 more since the previous line)
//
// Occurrences after the last written line are counted but not written until the next one.
//
// Threading: report() from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tavrolinde::bridge {

class RateLimitedLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Receives one line without its line break.
  using Sink = std::function<void(std::string_view line)>;

  // Default sink: the line and a line break on standard error. Default clock: steady_clock.
  RateLimitedLine(std::string line, std::chrono::steady_clock::duration interval, Sink sink = {},
                  Clock clock = {});

  void report();

 private:
  const std::string line_;
  const std::chrono::steady_clock::duration interval_;
  const Sink sink_;
  const Clock clock_;
  std::mutex mutex_;
  bool written_ = false;
  std::chrono::steady_clock::time_point next_line_at_{};
  std::uint64_t unwritten_ = 0;
};

// The wrong-invoke-key diagnostic: its text and rate.
inline constexpr std::string_view wrong_key_line =
    "Bridge: ignored a request with a wrong invoke key";
inline constexpr std::chrono::seconds wrong_key_line_interval{10};

}  // namespace tavrolinde::bridge
