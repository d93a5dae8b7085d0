/*
 * Hands out the embedded page scripts as views, so no script text is copied here.
 */
#include "core/notification/page_scripts.hpp"

#include "tavrolinde/embedded/notification_scripts.hpp"

namespace tavrolinde::notification {

std::string_view notification_shim_script() {
  return embedded::scripts::notification_shim_js;
}
std::string_view notification_api_script() {
  return embedded::scripts::notification_api_js;
}

}  // namespace tavrolinde::notification
