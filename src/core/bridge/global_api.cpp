#include "core/bridge/global_api.hpp"

#include "tavrolinde/embedded/bridge_scripts.hpp"

namespace tavrolinde::bridge {

std::vector<std::string_view> global_api_scripts() {
  return {embedded::scripts::global_api_js, embedded::scripts::notification_api_js};
}

}  // namespace tavrolinde::bridge
