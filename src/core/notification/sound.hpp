#pragma once

// The page's sound names, classified once for every backend: the Windows toast document and
// the Linux notification hints are both written from this.

#include <optional>
#include <string>

namespace tavrolinde::notification {

struct ToastSound {
  enum class Kind {
    silent,          // no sound (none asked for, or a name that is no sound)
    system_default,  // "Default": whatever the system plays for a notification
    event,           // "IM", "Mail", "Reminder", "SMS"
    looping,         // "Alarm", "Alarm2".."Alarm10", "Call", "Call2".."Call10"
  };
  Kind kind = Kind::silent;
  std::string name;  // the page's name, for event and looping

  friend bool operator==(const ToastSound&, const ToastSound&) = default;
};

// Names are matched exactly: case matters, and only the listed numbers count.
ToastSound classify_sound(const std::optional<std::string>& name);

}  // namespace tavrolinde::notification
