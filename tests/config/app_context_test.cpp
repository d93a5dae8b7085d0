/*
 * Builds the application context afresh in each test and checks the identity, version, addresses,
 * assets and window icon it carries. Most expected values are literals, so a change to the
 * compiled-in settings has to be made here as well; the host name is taken from the build
 * settings.
 */
#include "core/config/app_context.hpp"

#include <gtest/gtest.h>

#include "tavrolinde/build_settings.hpp"

namespace tavrolinde::config {
namespace {

TEST(AppContext, CarriesTheCompiledInConfiguration) {
  const AppContext context = build_app_context();
  EXPECT_EQ(context.config.product_name, "Tavrolinde");
  EXPECT_EQ(context.config.executable_name, "tavrolinde-desktop");
  EXPECT_EQ(context.config.identifier, "app.tavrolinde.desktop");
  EXPECT_EQ(context.package.version, (SemVer{0, 1, 2, "", ""}));
  EXPECT_EQ(context.package.description, "Desktop shell for " + std::string(build::service_host));
  EXPECT_EQ(context.package.authors, "");
  EXPECT_EQ(context.package.package_name, "tavrolinde-desktop");
  // The page addresses follow from the service host only when no development address is compiled
  // in; other builds skip these two checks.
  if (build::dev_url.empty()) {
    EXPECT_EQ(context.config.front_end_url, "https://" + std::string(build::service_host) + "/");
    EXPECT_EQ(context.config.board_url, "https://" + std::string(build::service_host) + "/board");
  }
  EXPECT_EQ(
      context.config.icon_files,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_TRUE(context.config.global_api_injection);
  EXPECT_FALSE(context.config.freeze_prototype);
}

TEST(AppContext, EmbeddedAssetTableIsEmpty) {
  const AppContext context = build_app_context();
  for (const char* path : {"index.html", "/index.html", "", "board", "assets/app.js"}) {
    EXPECT_FALSE(context.assets.find(path)) << path;
  }
}

TEST(AppContext, DefaultWindowIconIs32x32RgbaWithTransparentCorners) {
  const AppContext context = build_app_context();
  ASSERT_TRUE(context.default_window_icon);
  const platform::Image& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The corners in row order: 31 ends the first row, 31 * 32 = 992 starts the last and 1023 ends
  // it. Alpha is the fourth byte of a pixel, so the last one read is 1023 * 4 + 3 = 4095.
  for (std::size_t pixel : {0u, 31u, 31u * 32u, 32u * 32u - 1u}) {
    EXPECT_EQ(icon.rgba[pixel * 4 + 3], 0) << "corner pixel " << pixel;
  }
}

}  // namespace
}  // namespace tavrolinde::config
