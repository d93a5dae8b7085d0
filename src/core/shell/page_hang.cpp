/*
 * Tracks a hang's start, latest report and whether it was asked about: reports at 0, 10 and 20
 * seconds ask at 20.
 */
#include "core/shell/page_hang.hpp"

namespace tavrolinde::shell {

bool PageHangRule::report(TimePoint now) {
  if (!started_ || now - last_report_ > report_gap) {
    started_ = now;
    asked_ = false;
  }
  last_report_ = now;
  if (asked_ || now - *started_ < question_after) return false;
  asked_ = true;
  return true;
}

void PageHangRule::end() {
  started_.reset();
  asked_ = false;
}

}  // namespace tavrolinde::shell
