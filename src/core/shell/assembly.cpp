#include "core/shell/assembly.hpp"

#include <utility>

#include "core/bridge/global_api.hpp"
#include "core/notification/notification_plugin.hpp"
#include "core/notification/page_scripts.hpp"

namespace tavrolinde::shell {
namespace {

// For a backend without a toast presenter: toasts end silently, as failures of showing do.
class DroppingToastPresenter final : public platform::ToastPresenter {
 public:
  void show(platform::PreparedToast /*toast*/) override {}
};

bridge::PageScriptOptions page_script_options(const config::Configuration& config) {
  bridge::PageScriptOptions options;
  options.freeze_prototype = config.freeze_prototype;
  options.application_plugin_scripts = {notification::notification_shim_script()};
  if (config.global_api_injection) {
    options.global_api_scripts = {bridge::global_api_script(),
                                  notification::notification_api_script()};
  }
  return options;
}

}  // namespace

BridgeAssembly::BridgeAssembly(BridgeInputs inputs)
    : access_tables_(access::build_access_tables(inputs.context->config)),
      page_scripts_(inputs.script_platform, inputs.invoke_key,
                    page_script_options(inputs.context->config)),
      command_workers_(inputs.command_threads > 0
                           ? std::make_shared<bridge::WorkerPool>(inputs.command_threads)
                           : nullptr),
      bridge_(std::make_unique<bridge::Bridge>(std::move(inputs.invoke_key), access_tables_,
                                               command_workers_, inputs.ui_loop,
                                               inputs.script_platform.call_transport)) {
  if (!inputs.notification_plugin) return;
  std::shared_ptr<platform::ToastPresenter> presenter = std::move(inputs.toasts);
  if (!presenter) presenter = std::make_shared<DroppingToastPresenter>();
  toasts_ = std::make_shared<notification::ToastQueue>(std::move(presenter), inputs.toast_limits);
  bridge_->register_plugin(notification::make_notification_plugin(
      {.context = std::move(inputs.context),
       .toasts = toasts_,
       .executable = std::make_shared<const notification::ExecutablePath>(
           std::move(inputs.executable_path))}));
}

BridgeAssembly::~BridgeAssembly() {
  bridge_.reset();
  if (command_workers_) command_workers_->wait_idle();
  // The plug-in's copy went with the bridge; the commands' copies went with their tasks. The
  // toast thread now gets its bounded wait for the toasts the page asked for before the end.
  toasts_.reset();
}

void BridgeAssembly::wait_idle() {
  if (command_workers_) command_workers_->wait_idle();
  if (toasts_) toasts_->wait_idle();
}

}  // namespace tavrolinde::shell
