// The web view options that come from the platform's system facts.
#include "core/shell/setup_options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_platform.hpp"

namespace tavrolinde::shell {
namespace {

using testing::FakePlatform;

TEST(WebViewOptions, DataFolderIsTheUserDataRootJoinedWithTheIdentifier) {
  const config::AppContext context = config::build_app_context();
  const std::string id = context.config.identifier;
  struct Case {
    platform::ScriptPlatform platform;
    Result<std::string> root;
    std::optional<std::string> folder;
  };
  const auto slash = bridge::webkit_script_platform();
  const auto backslash = bridge::webview2_script_platform();
  const Case cases[] = {
      {slash, std::string("/home/user/.local/share"), "/home/user/.local/share/" + id},
      {slash, std::string("/home/user/.local/share/"), "/home/user/.local/share/" + id},
      {backslash, std::string(R"(C:\Users\u\AppData\Local)"), R"(C:\Users\u\AppData\Local\)" + id},
      {backslash, std::string(R"(C:\Users\u\AppData\Local\)"), R"(C:\Users\u\AppData\Local\)" + id},
      {backslash, std::string("C:/Users/u/AppData/Local/"), "C:/Users/u/AppData/Local/" + id},
      // Unresolvable or empty: no folder at all, never one relative to the working directory.
      {slash, fail("no home folder"), std::nullopt},
      {backslash, std::string(), std::nullopt},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.scripts_for = c.platform;
    platform.data_root = c.root;
    EXPECT_EQ(webview_data_folder(platform, context), c.folder);
  }
}

TEST(WebViewOptions, AutomationOnlyForExactlyTrue) {
  const config::AppContext context = config::build_app_context();
  struct Case {
    std::optional<std::string> value;
    bool automation;
  };
  const Case cases[] = {{"true", true},   {std::nullopt, false}, {"", false},   {"TRUE", false},
                        {"true ", false}, {"1", false},          {"yes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    FakePlatform platform;
    if (c.value) platform.environment["TAVROLINDE_AUTOMATION"] = *c.value;
    EXPECT_EQ(webview_options(platform, context, "https://x.example/", {}).automation,
              c.automation);
  }
}

TEST(WebViewOptions, RenderingOnTheCpuWhenTheOnlyGlIsSoftwareOrWhenAsked) {
  const config::AppContext context = config::build_app_context();
  using enum platform::GpuAvailability;
  using Rendering = platform::WebViewBehaviour::Rendering;
  struct Case {
    platform::GpuAvailability gpu;
    std::optional<std::string> variable;
    Rendering rendering;
  };
  const Case cases[] = {
      {software_only, std::nullopt, Rendering::cpu_only},
      {hardware, std::nullopt, Rendering::engine_default},
      {unknown, std::nullopt, Rendering::engine_default},
      // The diagnosis override wins either way; a value it does not know changes nothing.
      {hardware, "cpu", Rendering::cpu_only},
      {software_only, "default", Rendering::engine_default},
      {hardware, "CPU", Rendering::engine_default},
      {software_only, "", Rendering::cpu_only},
      {hardware, "gpu", Rendering::engine_default},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)") + " gpu " + std::to_string(int(c.gpu)));
    FakePlatform platform;
    platform.gpu = c.gpu;
    if (c.variable) platform.environment["TAVROLINDE_RENDERING"] = *c.variable;
    EXPECT_EQ(webview_options(platform, context, "https://x.example/", {}).behaviour.rendering,
              c.rendering);
  }
}

}  // namespace
}  // namespace tavrolinde::shell
