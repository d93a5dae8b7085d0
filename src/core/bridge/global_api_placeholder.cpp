// Placeholder until the injected scripts land.
#include "core/bridge/global_api.hpp"

namespace tavrolinde::bridge {

std::vector<std::string_view> global_api_scripts() { return {}; }

}  // namespace tavrolinde::bridge
