#pragma once

// When to ask the user about a page whose renderer stopped answering.
//
// An unresponsive renderer is not a crashed one: the page may be busy and answer again, and
// reloading it loses what it held. So a report alone never reloads. The engine reports again
// every few seconds while the renderer stays unresponsive; reports at most `report_gap` apart
// are one hang. Once a hang has lasted `question_after`, the next report is the moment to ask
// the user (Reload / Wait), and only once for that hang: after "Wait" the same hang is never
// asked about again. A report after a longer silence starts a new hang.
//
// Threading: UI thread only (the shell's engine events).

#include <chrono>
#include <optional>

namespace tavrolinde::shell {

class PageHangRule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds question_after{20};
  static constexpr std::chrono::seconds report_gap{15};

  // One unresponsive report at `now`. True: ask the user now.
  bool report(TimePoint now);
  // The hang is over (the renderer exited, the page was reloaded, the view replaced).
  void end();

 private:
  std::optional<TimePoint> started_;
  TimePoint last_report_{};
  bool asked_ = false;
};

}  // namespace tavrolinde::shell
