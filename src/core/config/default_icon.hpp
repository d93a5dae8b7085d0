#pragma once

#include "core/platform/platform.hpp"

namespace tavrolinde::config {

// The default window icon: 32 x 32 straight RGBA (4,096 bytes), made at build time from
// icons/32x32.png. The pixels are compiled in; the image refers to them without copying.
platform::Image default_window_icon();

}  // namespace tavrolinde::config
