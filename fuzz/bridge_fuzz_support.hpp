#pragma once

// A bridge assembled as in the program, for the fuzz targets: real context, access tables and
// notification plug-in; commands run inline so every input is answered before the call
// returns; the toast presenter and the web view discard what they get. The invoke key is the
// short word "key" so that seeds can carry it.

#include <memory>
#include <string>

#include "core/bridge/bridge.hpp"
#include "core/bridge/scripts.hpp"
#include "core/shell/assembly.hpp"

namespace tavrolinde::fuzzing {

class DiscardingWebView : public bridge::WebViewTarget {
 public:
  std::string label() const override { return "main"; }
  std::string window_label() const override { return "main"; }
  bool alive() const override { return true; }
  void evaluate_script(std::string script) override { scripts += script.size(); }
  std::size_t scripts = 0;
};

class DiscardingPresenter : public platform::ToastPresenter {
 public:
  void show(platform::PreparedToast) override {}
};

struct FuzzBridge {
  FuzzBridge()
      : context(std::make_shared<const config::AppContext>(config::build_app_context())),
        assembly({.invoke_key = "key",
                  .context = context,
                  // Calls travel as requests here, so both transports are fuzzed.
                  .script_platform = bridge::webkit_script_platform(),
                  .toasts = std::make_shared<DiscardingPresenter>(),
                  .executable_path =
                      [] { return Result<std::string>(std::string("C:\\Apps\\app.exe")); },
                  .command_threads = 0}),
        bridge(assembly.bridge()),
        webview(std::make_shared<DiscardingWebView>()) {}

  std::shared_ptr<const config::AppContext> context;
  shell::BridgeAssembly assembly;
  bridge::Bridge& bridge;
  std::shared_ptr<DiscardingWebView> webview;
};

inline FuzzBridge& fuzz_bridge() {
  static FuzzBridge* instance = new FuzzBridge();  // lives for the whole run
  return *instance;
}

}  // namespace tavrolinde::fuzzing
