#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed =
      tavrolinde::config::parse_semver(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed && parsed->pre_release.size() > size) __builtin_trap();
  return 0;
}
