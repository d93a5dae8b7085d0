#pragma once

// The notification plug-in: notify, request_permission and is_permission_granted.

#include <memory>
#include <string_view>

#include "core/bridge/plugin.hpp"
#include "core/config/app_context.hpp"
#include "core/notification/toast.hpp"
#include "core/notification/toast_queue.hpp"

namespace tavrolinde::notification {

inline constexpr std::string_view plugin_name = "notification";

struct NotificationServices {
  std::shared_ptr<const config::AppContext> context;
  // Shows the toasts on its own thread; when it refuses one, notify rejects with its reason.
  std::shared_ptr<ToastQueue> toasts;
  std::shared_ptr<const ExecutablePath> executable;
};

bridge::Plugin make_notification_plugin(NotificationServices services);

}  // namespace tavrolinde::notification
