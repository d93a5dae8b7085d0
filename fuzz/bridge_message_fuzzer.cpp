// The host-message handler on arbitrary message text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& fuzz = tavrolinde::fuzzing::fuzz_bridge();
  fuzz.bridge.handle_message(std::string(reinterpret_cast<const char*>(data), size),
                             "https://" + fuzz.context->config.service_host + "/board",
                             fuzz.webview);
  return 0;
}
