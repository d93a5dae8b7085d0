// The custom-scheme handler on arbitrary requests. Input layout: a method line, a URL line,
// header lines "name: value" up to an empty line, then the body.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto next_line = [&input]() {
    const auto end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
  };
  tavrolinde::platform::BridgeHttpRequest request;
  request.method = next_line();
  request.url = next_line();
  while (!input.empty()) {
    std::string_view line = next_line();
    if (line.empty()) break;
    const auto colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  request.body = std::make_unique<tavrolinde::platform::BridgeBodyInMemory>(std::string(input));

  auto& fuzz = tavrolinde::fuzzing::fuzz_bridge();
  int answers = 0;
  fuzz.bridge.handle_http(
      std::move(request), [&answers](tavrolinde::platform::BridgeHttpResponse) { ++answers; },
      fuzz.webview);
  if (answers > 1) __builtin_trap();  // at most one answer per request
  return 0;
}
