// The Linux program: the shell core on the Linux platform.

#include <string>

#include "backend/gtk/gtk_platform.hpp"
#include "core/shell/shell.hpp"
#include "tavrolinde/build_settings.hpp"

int main() {
  // The names the desktop knows the program by: the build settings that also name the
  // application context's product and identifier, the desktop entry and the icons.
  namespace build = tavrolinde::build;
  tavrolinde::backend::gtk::GtkPlatform platform(
      {std::string(build::product_name), std::string(build::app_id), std::string(build::version)});
  return tavrolinde::shell::run_shell(platform);
}
