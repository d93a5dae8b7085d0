/*
 * Checks a log line that is written at most once per interval and carries the number of reports
 * held back. Time comes from a clock function passed in, so the tests set or advance it instead of
 * waiting. The first test follows single reports at chosen times, the second adds up the counts
 * written while several threads report.
 */
#include "core/bridge/rate_limited_line.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tavrolinde::bridge {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

TEST(RateLimitedLine, WritesTheFirstThenOneLinePerIntervalWithTheCountLeftOut) {
  Time now{};
  std::vector<std::string> lines;
  RateLimitedLine line(
      "ignored", 10s, [&](std::string_view text) { lines.emplace_back(text); },
      [&] { return now; });

  // (time of the report, lines written so far)
  const std::vector<std::pair<std::chrono::milliseconds, std::vector<std::string>>> steps = {
      {0ms, {"ignored"}},
      {1ms, {"ignored"}},
      {9999ms, {"ignored"}},
      {10000ms, {"ignored", "ignored (and 2 more since the previous line)"}},
      {10001ms, {"ignored", "ignored (and 2 more since the previous line)"}},
      {25000ms,
       {"ignored", "ignored (and 2 more since the previous line)",
        "ignored (and 1 more since the previous line)"}},
      {90000ms,
       {"ignored", "ignored (and 2 more since the previous line)",
        "ignored (and 1 more since the previous line)", "ignored"}},
  };
  // Reports at 1 and 9999 ms are held back, and the one at exactly 10000 ms writes and mentions
  // those 2. The interval then starts again from that line, so 10001 ms is held back and appears
  // as 1 at 25000 ms. By 90000 ms nothing is held, so the line has no count.
  for (const auto& [at, expected] : steps) {
    now = Time{} + at;
    line.report();
    EXPECT_EQ(lines, expected) << "report at " << at.count() << " ms";
  }
}

TEST(RateLimitedLine, CountsEveryReportFromManyThreads) {
  // The clock moves one second per reading, so lines keep coming while threads race.
  std::atomic<std::int64_t> seconds = 0;
  // These plain integers need no atomics, because the callback runs under the line's lock and the
  // final reads come after the threads have joined.
  std::uint64_t counted = 0;
  std::size_t written = 0;
  RateLimitedLine line(
      "x", 10s,
      [&](std::string_view text) {  // called under the line's lock
        ++written;
        // A line stands for its own report plus the count in it, which begins five characters
        // after the start of "(and ".
        counted += 1;
        const auto more = text.find("(and ");
        if (more != std::string_view::npos)
          counted += std::stoull(std::string(text.substr(more + 5)));
      },
      [&] { return Time{} + std::chrono::seconds(seconds++); });

  constexpr int threads = 4, reports = 5000;
  std::vector<std::thread> reporters;
  for (int t = 0; t < threads; ++t) {
    reporters.emplace_back([&] {
      for (int i = 0; i < reports; ++i) line.report();
    });
  }
  for (auto& each : reporters) each.join();
  // Moves the clock an hour on, far past the interval, so that the last report is sure to write.
  seconds += 3600;
  line.report();  // writes whatever is still counted

  // Four threads with 5000 reports each, plus the final one, make 20001.
  EXPECT_EQ(counted, std::uint64_t{threads * reports + 1});
  // If each report reads the clock once, ten readings make an interval, so about 2000 lines are
  // expected, well under the bound of 4000.
  EXPECT_LT(written, std::size_t{threads * reports / 5});
}

}  // namespace
}  // namespace tavrolinde::bridge
