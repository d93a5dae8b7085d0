// URL parsing without a base, and the setters. Invariant: a URL's href parses again to the same
// href, both after parsing the input and after giving the input to a setter (the first byte
// picks the starting URL and the setter).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/url/form_urlencoded.hpp"
#include "core/url/url.hpp"

namespace {

using tavrolinde::url::Url;

void check_reparses(const Url& url) {
  const std::string href = url.href();
  auto again = tavrolinde::url::parse(href);
  if (!again || again->href() != href) __builtin_trap();
}

constexpr std::array<const char*, 6> start_urls = {"https://user:pass@a.example:8080/p/q?s#f",
                                                   "sc://h/p",
                                                   "sc:/p",
                                                   "file:///C:/x",
                                                   "file://host/x",
                                                   "mailto:x"};

constexpr std::array<bool (Url::*)(std::string_view), 9> setters = {
    &Url::set_protocol, &Url::set_username, &Url::set_password, &Url::set_host, &Url::set_hostname,
    &Url::set_port,     &Url::set_pathname, &Url::set_search,   &Url::set_hash};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrolinde::url;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto parsed = parse(input)) {
    check_reparses(*parsed);
    (void)parsed->origin();
    (void)serialize_form_urlencoded(parse_form_urlencoded(parsed->query.value_or("")));
  }
  if (size == 0) return 0;
  const std::size_t choice = data[0] % (start_urls.size() * setters.size());
  auto url = parse(start_urls[choice / setters.size()]);
  if (!url) __builtin_trap();
  (void)((*url).*setters[choice % setters.size()])(input.substr(1));
  check_reparses(*url);
  return 0;
}
