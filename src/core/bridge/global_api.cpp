/*
 * Hands out the compiled-in global API script as a view.
 */
#include "core/bridge/global_api.hpp"

#include "tavrolinde/embedded/bridge_scripts.hpp"

namespace tavrolinde::bridge {

std::string_view global_api_script() {
  return embedded::scripts::global_api_js;
}

}  // namespace tavrolinde::bridge
