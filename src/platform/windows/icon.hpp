#pragma once

#include "core/platform/platform.hpp"
#include "platform/windows/unique_handle.hpp"

namespace tavrolinde::platform::windows {

// An icon from straight RGBA pixels (rows top to bottom): a 32-bit top-down BGRA DIB section
// with alpha, and an all-zero mask, through CreateIconIndirect. Fails on an empty or
// inconsistent image.
Result<UniqueIcon> icon_from_rgba(const Image& image);

}  // namespace tavrolinde::platform::windows
