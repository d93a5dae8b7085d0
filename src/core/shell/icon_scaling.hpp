#pragma once

// An icon image at another size, for places that show icons at a size of their own (the
// notification area's small icons). Any thread.

#include <cstdint>
#include <vector>

#include "core/platform/platform.hpp"

namespace tavrolinde::shell {

// The image resampled to width x height (straight RGBA, rows top to bottom): each target pixel
// is the area-weighted average of the source pixels it covers, taken with premultiplied alpha
// so fully transparent pixels lend no colour to their neighbours. Empty when a size is zero or
// the image's pixels do not match its size.
std::vector<std::uint8_t> resample_rgba(const platform::Image& image, std::uint32_t width,
                                        std::uint32_t height);

}  // namespace tavrolinde::shell
