#pragma once

// The application context: everything the shell knows about itself, compiled in, built once at
// start-up and immutable afterwards. Read from any thread without locking. What is built from
// it (the access tables, the page scripts) belongs to the shell's assembly,
// core/shell/assembly.hpp.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/config/semver.hpp"
#include "core/platform/platform.hpp"

namespace tavrolinde::config {

struct Configuration {
  std::string product_name;     // "Tavrolinde"
  std::string executable_name;  // "tavrolinde-desktop"
  std::string version;          // "0.1.2"
  std::string identifier;       // "app.tavrolinde.desktop"
  std::string service_host;     // build setting, for example "tavrolinde.com"
  std::string front_end_url;    // "https://" + service host + "/", or the development URL
  std::optional<std::string> dev_url;
  std::string board_url;  // the main window's start page
  bool global_api_injection = true;
  bool freeze_prototype = false;
  std::vector<std::string> icon_files;  // packaging inputs, in order
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Front-end files compiled into the shell: none. Every lookup finds nothing.
class EmbeddedAssets {
 public:
  std::optional<std::string_view> find(std::string_view /*path*/) const { return std::nullopt; }
  bool empty() const { return true; }
};

enum class ServingPattern { brownfield };

struct AppContext {
  Configuration config;
  PackageInfo package;
  EmbeddedAssets assets;
  std::optional<platform::Image> default_window_icon;  // refers to compiled-in pixels
  ServingPattern serving_pattern = ServingPattern::brownfield;
};

// Builds the context from the compiled-in values. Cannot fail apart from allocation.
AppContext build_app_context();

// Builds the context on a dedicated thread with an 8 MiB stack and waits for it. Fails only when
// that thread cannot be created, with "unable to create thread with 8MiB stack: <os error>".
Result<std::shared_ptr<const AppContext>> build_app_context_on_startup_thread(
    platform::Platform& platform);

}  // namespace tavrolinde::config
