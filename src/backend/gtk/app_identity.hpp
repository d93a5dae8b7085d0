#pragma once

#include <string>

namespace tavrolinde::backend::gtk {

// What the desktop knows the program by: the product name people see, the application
// identifier that names its desktop entry, data folders and icon, and the version.
struct AppIdentity {
  std::string product_name;
  std::string identifier;
  std::string version;
};

}  // namespace tavrolinde::backend::gtk
