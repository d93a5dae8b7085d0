// The notify options reader on arbitrary JSON, and the toast document for what it accepts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bridge/json_reader.hpp"
#include "core/notification/options.hpp"
#include "core/notification/toast.hpp"
#include "core/notification/toast_xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrolinde;
  auto json = bridge::read_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;
  auto options = notification::read_notification_options(*json);
  if (!options) return 0;
  static const notification::ExecutablePath executable(
      [] { return Result<std::string>(std::string("C:\\src\\target\\debug\\app.exe")); });
  config::Configuration config;
  config.product_name = "Tavrolinde";
  auto toast = notification::prepare_toast({options->title, options->body, options->sound}, config,
                                           executable);
  if (!toast) __builtin_trap();
  const std::string xml = notification::toast_xml(*toast, 10);
  if (xml.size() < toast->title.size() + toast->body.size()) __builtin_trap();
  return 0;
}
