// Placeholder while the notification commands are being written.
#include "core/notification/notification_plugin.hpp"

namespace tavrolinde::notification {

bridge::Plugin make_notification_plugin(NotificationServices) {
  return bridge::Plugin{std::string(plugin_name), {}};
}

}  // namespace tavrolinde::notification
