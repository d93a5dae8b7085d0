/*
 * Registers the notification commands and carries out notify, which goes from the page's options
 * to a prepared toast to the toast queue. A failure at any of these steps rejects the call with
 * that step's message. The two permission commands touch no services and answer with fixed values.
 */
#include "core/notification/notification_plugin.hpp"

#include "core/notification/options.hpp"

namespace tavrolinde::notification {
namespace {

using bridge::CommandResponse;
using bridge::Invocation;

CommandResponse notify(const NotificationServices& services, Invocation& call) {
  auto options =
      bridge::bind_argument<NotificationOptions>(call, "options", read_notification_options);
  if (!options) return CommandResponse::reject_message(options.error().message);

  // Only title, body and sound reach the toast. The other options have still been validated, so a
  // malformed schedule rejects the call even though nothing here uses it.
  ToastRequest request{std::move(options->title), std::move(options->body),
                       std::move(options->sound)};
  auto toast = prepare_toast(std::move(request), services.context->config, *services.executable);
  if (!toast) return CommandResponse::reject_message(toast.error().message);

  // Showing runs on the toast thread and reports nothing; the page is answered at once, with a
  // refusal only when the toast could not even be queued.
  if (auto queued = services.toasts->offer(std::move(*toast)); !queued) {
    return CommandResponse::reject_message(queued.error().message);
  }
  return CommandResponse::ok(nullptr);
}

}  // namespace

bridge::Plugin make_notification_plugin(NotificationServices services) {
  bridge::Plugin plugin{std::string(plugin_name), {}};
  // The services are captured by value, so the command keeps shared ownership of them after this
  // function returns. Notify is marked for a worker, while the permission commands run inline.
  plugin.commands.emplace(
      "notify", bridge::Command{[services](Invocation& call) { return notify(services, call); },
                                bridge::Execution::worker});
  plugin.commands.emplace(
      "request_permission",
      bridge::Command{[](Invocation&) { return CommandResponse::ok("granted"); },
                      bridge::Execution::inline_on_caller});
  plugin.commands.emplace("is_permission_granted",
                          bridge::Command{[](Invocation&) { return CommandResponse::ok(true); },
                                          bridge::Execution::inline_on_caller});
  return plugin;
}

}  // namespace tavrolinde::notification
