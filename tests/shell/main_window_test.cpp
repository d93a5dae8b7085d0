// The web view options that come from the platform's system facts.
#include "core/shell/main_window.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_platform.hpp"

namespace tavrolinde::shell {
namespace {

using testing::FakePlatform;

#ifdef _WIN32
constexpr char sep = '\\';
#else
constexpr char sep = '/';
#endif

TEST(WebViewOptions, DataFolderIsTheUserDataRootJoinedWithTheIdentifier) {
  const config::AppContext context = config::build_app_context();
  const std::string id = context.config.identifier;
  struct Case {
    Result<std::string> root;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {std::string("/home/user/.local/share"),
       "/home/user/.local/share" + std::string(1, sep) + id},
      {std::string("/home/user/.local/share/"), "/home/user/.local/share/" + id},
      // Unresolvable or empty: no folder at all, never one relative to the working directory.
      {fail("no home folder"), std::nullopt},
      {std::string(), std::nullopt},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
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

}  // namespace
}  // namespace tavrolinde::shell
