#pragma once

#include <string_view>

namespace tavrolinde::bridge {

// The global API object script, compiled in; the application's namespaces on it come after it.
std::string_view global_api_script();

}  // namespace tavrolinde::bridge
