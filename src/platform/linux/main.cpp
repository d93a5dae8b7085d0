// The Linux program: the shell core on the Linux platform.

#include <string>

#include "core/shell/shell.hpp"
#include "platform/linux/linux_platform.hpp"
#include "tavrolinde/build_settings.hpp"

int main() {
  // The names the desktop knows the program by. They match the application context's product
  // name and identifier, and the installed desktop entry and icons (see CMakeLists.txt).
  tavrolinde::linux_backend::LinuxPlatform platform(
      {"Tavrolinde", "app.tavrolinde.desktop", std::string(tavrolinde::build::version)});
  return tavrolinde::shell::run_shell(platform);
}
