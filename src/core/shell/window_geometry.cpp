#include "core/shell/window_geometry.hpp"

#include <algorithm>

namespace tavrolinde::shell {
namespace {

// The start of a span of `length` placed as near `wanted` as the range [from, from + room)
// allows; a span longer than the room starts at `from`.
int clamp_start(int wanted, int length, int from, int room) {
  return std::max(from, std::min(wanted, from + room - length));
}

}  // namespace

WindowFit fit_to_work_area(platform::Size client, platform::Size min_client, platform::Size frame,
                           const Rect& work_area, int origin_x, int origin_y) {
  // A work area smaller than the frame itself still leaves a client area of one pixel.
  const platform::Size room{std::max(1, work_area.width - frame.width),
                            std::max(1, work_area.height - frame.height)};
  WindowFit fit;
  fit.client = {std::clamp(client.width, 1, room.width), std::clamp(client.height, 1, room.height)};
  fit.min_client = {std::clamp(min_client.width, 1, fit.client.width),
                    std::clamp(min_client.height, 1, fit.client.height)};
  fit.outer.width = fit.client.width + frame.width;
  fit.outer.height = fit.client.height + frame.height;
  fit.outer.left = clamp_start(origin_x, fit.outer.width, work_area.left, work_area.width);
  fit.outer.top = clamp_start(origin_y, fit.outer.height, work_area.top, work_area.height);
  return fit;
}

}  // namespace tavrolinde::shell
