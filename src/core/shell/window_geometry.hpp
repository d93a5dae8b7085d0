#pragma once

// Where a window goes on its monitor: the client sizes it asks for, fitted to the monitor's
// work area (the screen less the task bar and docked bars), and its frame kept fully on
// screen. Pure arithmetic in physical pixels; a backend scales the logical sizes by the
// monitor's DPI first and applies the result. Any thread.

#include "core/platform/platform.hpp"

namespace tavrolinde::shell {

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct WindowFit {
  platform::Size client;      // the wanted client size, or less where the work area is smaller
  platform::Size min_client;  // the wanted minimum, never above `client`
  Rect outer;                 // frame included, inside the work area
};

// `frame`: what the frame adds to the client size (outer minus client) at the monitor's DPI.
// `origin`: where the system proposed to put the outer top-left corner.
WindowFit fit_to_work_area(platform::Size client, platform::Size min_client, platform::Size frame,
                           const Rect& work_area, int origin_x, int origin_y);

}  // namespace tavrolinde::shell
