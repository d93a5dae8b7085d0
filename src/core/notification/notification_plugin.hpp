#pragma once

// The notification plug-in: notify, request_permission and is_permission_granted.

#include <memory>
#include <string_view>

#include "core/bridge/plugin.hpp"
#include "core/bridge/worker_pool.hpp"
#include "core/config/app_context.hpp"
#include "core/notification/toast.hpp"

namespace tavrolinde::notification {

inline constexpr std::string_view plugin_name = "notification";

struct NotificationServices {
  std::shared_ptr<const config::AppContext> context;
  std::shared_ptr<ToastPresenter> presenter;  // show() runs on `background`
  std::shared_ptr<bridge::WorkerPool> background;
  std::shared_ptr<const ExecutablePath> executable;
};

bridge::Plugin make_notification_plugin(NotificationServices services);

}  // namespace tavrolinde::notification
