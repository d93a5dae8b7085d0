#pragma once

#include <string_view>
#include <vector>

namespace tavrolinde::bridge {

// The two global API scripts (the API object, then its notification namespace), compiled in.
std::vector<std::string_view> global_api_scripts();

}  // namespace tavrolinde::bridge
