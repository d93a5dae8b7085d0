// The main window's sizes fitted to the work area of common screens, and the window kept on
// screen. Frames are those of a standard Windows 10 window (resizable, caption) at each scale.
#include "core/shell/window_geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/shell/setup_options.hpp"

namespace tavrolinde::shell {
namespace {

platform::Size scaled(platform::Size logical, int percent) {
  return {logical.width * percent / 100, logical.height * percent / 100};
}

TEST(WindowGeometry, FitsTheWorkAreaOfCommonScreens) {
  struct Case {
    const char* screen;
    int percent;            // display scaling
    Rect work_area;         // the screen less a task bar of 40 logical pixels at the bottom
    platform::Size frame;   // outer minus client at that scale
    platform::Size client;  // what the window gets
    platform::Size min_client;
  };
  const std::vector<Case> cases = {
      {"1366 x 768", 100, {0, 0, 1366, 728}, {16, 39}, {1350, 689}, {900, 600}},
      {"1920 x 1080 at 125 %", 125, {0, 0, 1920, 1030}, {20, 47}, {1750, 983}, {1125, 750}},
      {"1920 x 1080 at 150 %", 150, {0, 0, 1920, 1020}, {24, 55}, {1896, 965}, {1350, 900}},
      // Where 1400 x 900 fits, it is kept.
      {"1920 x 1080 at 100 %", 100, {0, 0, 1920, 1040}, {16, 39}, {1400, 900}, {900, 600}},
      {"3840 x 2160 at 150 %", 150, {0, 0, 3840, 2100}, {24, 55}, {2100, 1350}, {1350, 900}},
      // Smaller than the minimum: the minimum gives way too, so the window still fits.
      {"800 x 600", 100, {0, 0, 800, 560}, {16, 39}, {784, 521}, {784, 521}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const WindowFit fit = fit_to_work_area(scaled(main_window_inner_size, c.percent),
                                           scaled(main_window_min_inner_size, c.percent), c.frame,
                                           c.work_area, 26, 26);
    EXPECT_EQ(fit.client.width, c.client.width);
    EXPECT_EQ(fit.client.height, c.client.height);
    EXPECT_EQ(fit.min_client.width, c.min_client.width);
    EXPECT_EQ(fit.min_client.height, c.min_client.height);
    EXPECT_EQ(fit.outer.width, fit.client.width + c.frame.width);
    EXPECT_EQ(fit.outer.height, fit.client.height + c.frame.height);
    // All of the window inside the work area.
    EXPECT_GE(fit.outer.left, c.work_area.left);
    EXPECT_GE(fit.outer.top, c.work_area.top);
    EXPECT_LE(fit.outer.left + fit.outer.width, c.work_area.left + c.work_area.width);
    EXPECT_LE(fit.outer.top + fit.outer.height, c.work_area.top + c.work_area.height);
  }
}

TEST(WindowGeometry, MovesTheWindowOnScreenAndNoFurther) {
  const platform::Size client{1400, 900};
  const platform::Size min_client{900, 600};
  const platform::Size frame{16, 39};
  // A second monitor left of the first, its task bar at the top.
  const Rect work{-1920, 40, 1920, 1040};
  struct Case {
    int x, y;
    int left, top;
  };
  for (const Case& c : std::vector<Case>{
           {-1900, 60, -1900, 60},   // fits where proposed: kept
           {-200, 500, -1416, 141},  // over the right and bottom edges: moved back
           {-3000, 0, -1920, 40},    // before the left and top edges: moved in
       }) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    const WindowFit fit = fit_to_work_area(client, min_client, frame, work, c.x, c.y);
    EXPECT_EQ(fit.outer, (Rect{c.left, c.top, 1416, 939}));
  }
}

}  // namespace
}  // namespace tavrolinde::shell
