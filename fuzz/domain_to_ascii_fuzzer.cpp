// Domain to ASCII and the pieces under it. Invariants: a UTS #46 result is ASCII without
// upper-case letters and converts to itself again; NFC is idempotent; Punycode round-trips.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/url/idna.hpp"
#include "core/url/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrolinde::url;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)domain_to_ascii(input, false);
  (void)domain_to_ascii(input, true);
  auto ascii = uts46_to_ascii(input, Uts46Options{});
  if (ascii) {
    for (const char c : *ascii) {
      if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) __builtin_trap();
    }
    auto again = uts46_to_ascii(*ascii, Uts46Options{});
    if (!again || *again != *ascii) __builtin_trap();
  }
  const std::u32string code_points = utf8::decode(input);
  const std::u32string normalized = nfc(code_points);
  if (nfc(normalized) != normalized) __builtin_trap();
  if (auto encoded = punycode_encode(code_points)) {
    auto decoded = punycode_decode(*encoded);
    if (!decoded || *decoded != code_points) __builtin_trap();
  }
  return 0;
}
