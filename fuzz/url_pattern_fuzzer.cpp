// URL Pattern construction and matching on arbitrary bytes. Layout of the input: one byte of
// flags, then the pattern, a NUL, then the input to match (a URL, or the same text as an init
// record's component). Every call must return a value or an error: no crash, no sanitizer
// report, no hang.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.hpp"
#include "core/url/url_pattern.hpp"

namespace {

using tavrolinde::url::UrlPattern;
using tavrolinde::url::UrlPatternInit;
using tavrolinde::url::UrlPatternInput;

std::optional<std::string>& component(UrlPatternInit& init, unsigned which) {
  switch (which % 8) {
    case 0:
      return init.protocol;
    case 1:
      return init.username;
    case 2:
      return init.password;
    case 3:
      return init.hostname;
    case 4:
      return init.port;
    case 5:
      return init.pathname;
    case 6:
      return init.search;
    default:
      return init.hash;
  }
}

void exercise(const UrlPattern& pattern, std::string_view input, unsigned flags) {
  (void)pattern.test(UrlPatternInput(std::string(input)));
  (void)pattern.exec(UrlPatternInput(std::string(input)),
                     std::string_view("https://example.com/base/"));
  UrlPatternInit init;
  component(init, flags >> 4) = std::string(input);
  (void)pattern.exec(UrlPatternInput(init));
  if (auto url = tavrolinde::url::parse(input)) (void)pattern.test(*url);
  for (std::size_t i = 0; i < tavrolinde::url::url_component_count; ++i) {
    (void)pattern.component_pattern(static_cast<tavrolinde::url::UrlComponent>(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t separator = rest.find('\0');
  const std::string_view pattern_text = rest.substr(0, separator);
  const std::string_view input =
      separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
  tavrolinde::url::UrlPatternOptions options;
  options.ignore_case = (flags & 1) != 0;

  const auto create = [&]() -> tavrolinde::Result<UrlPattern> {
    switch ((flags >> 1) & 3) {
      case 0:
        return UrlPattern::create(pattern_text, options);
      case 1:
        return UrlPattern::create(pattern_text, "https://example.com/a/b?c#d", options);
      default: {
        UrlPatternInit init;
        component(init, flags >> 4) = std::string(pattern_text);
        if (flags & 8) init.base_url = "https://example.com/";
        return UrlPattern::create(init, options);
      }
    }
  };
  const tavrolinde::Result<UrlPattern> pattern = create();
  if (pattern) exercise(*pattern, input, flags);
  return 0;
}
