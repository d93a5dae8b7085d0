#pragma once

// The notification plug-in's page scripts, compiled in (src/core/notification/scripts/). The
// shell hands them to the bridge's page script list.

#include <string_view>

namespace tavrolinde::notification {

// The plug-in script that stands in for window.Notification.
std::string_view notification_shim_script();
// The global API's notification namespace, run after the global API object script.
std::string_view notification_api_script();

}  // namespace tavrolinde::notification
