/*
 * Views the embedded pixel array as unsigned bytes and labels it as a 32 x 32 image.
 */
#include "core/config/default_icon.hpp"

#include <cstdint>

#include "tavrolinde/embedded/icon_pixels.hpp"

namespace tavrolinde::config {

platform::Image default_window_icon() {
  const auto& pixels = embedded::default_window_icon_rgba;
  return platform::Image{
      std::span(reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size()), 32, 32};
}

}  // namespace tavrolinde::config
