// The tray's small icon made from the window icon: sizes, averaging, and no colour bleeding in
// from transparent pixels.
#include "core/shell/icon_scaling.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/config/default_icon.hpp"

namespace tavrolinde::shell {
namespace {

using Pixels = std::vector<std::uint8_t>;

TEST(IconScaling, HalvingAveragesEachBlockOfFour) {
  // 2 x 2 -> 1 x 1: opaque red, opaque blue, and two fully transparent pixels whose colour
  // (green) must not show.
  const Pixels source = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 0, 0, 255, 0, 0};
  const Pixels out = resample_rgba({source, 2, 2}, 1, 1);
  EXPECT_EQ(out, (Pixels{128, 0, 128, 128}));
}

TEST(IconScaling, TheWindowIconAtTheSmallIconSizes) {
  const platform::Image icon = config::default_window_icon();
  for (const std::uint32_t side : {16u, 20u, 24u, 32u, 40u}) {
    SCOPED_TRACE(side);
    const Pixels out = resample_rgba(icon, side, side);
    ASSERT_EQ(out.size(), std::size_t{side} * side * 4);
    if (side != 32) continue;
    // At its own size every pixel stays; a transparent one keeps no colour.
    for (std::size_t i = 0; i < out.size(); i += 4) {
      const bool seen = icon.rgba[i + 3] != 0;
      for (std::size_t c = 0; c < 4; ++c) {
        ASSERT_EQ(out[i + c], seen || c == 3 ? icon.rgba[i + c] : 0) << "byte " << i + c;
      }
    }
  }
  // A uniform image stays uniform at any size (weights add up to the whole pixel).
  const Pixels grey(7 * 5 * 4, 200);
  const Pixels out = resample_rgba({grey, 7, 5}, 3, 4);
  EXPECT_EQ(out, Pixels(3 * 4 * 4, 200));
}

TEST(IconScaling, RefusesWhatItCannotScale) {
  const Pixels four(16, 0);
  EXPECT_TRUE(resample_rgba({four, 2, 2}, 0, 16).empty());
  EXPECT_TRUE(resample_rgba({four, 3, 2}, 16, 16).empty());  // pixels do not match the size
  EXPECT_TRUE(resample_rgba({{}, 0, 0}, 16, 16).empty());
}

}  // namespace
}  // namespace tavrolinde::shell
