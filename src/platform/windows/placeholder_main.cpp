// Placeholder entry point until the Windows backend lands: builds the application context and
// exits, so the cross build and the static link are exercised.
#include <windows.h>

#include "core/config/app_context.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  auto context = tavrolinde::config::build_app_context_on_startup_thread();
  return context ? 0 : 1;
}
