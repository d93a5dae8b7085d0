#pragma once

#include "backend/windows/interface_names.hpp"
#include "backend/windows/unique_handle.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::backend::windows {

// An icon from straight RGBA pixels (rows top to bottom): a 32-bit top-down BGRA DIB section
// with alpha, and an all-zero mask, through CreateIconIndirect. Fails on an empty or
// inconsistent image.
Result<UniqueIcon> icon_from_rgba(const Image& image);

}  // namespace tavrolinde::backend::windows
