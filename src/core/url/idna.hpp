#pragma once

// Domain to ASCII as the URL parser uses it: UTS #46 processing (non-transitional, Bidi and
// joiner checks on, hyphen checks off) with Punycode, after an ASCII fast path.

#include <string>
#include <string_view>

#include "core/platform/result.hpp"

namespace tavrolinde::url {

// The Unicode version of every table the IDNA code is generated from.
inline constexpr std::string_view unicode_version = "16.0.0";

// domain is UTF-8 (already percent-decoded). be_strict turns on the STD3 ASCII rules and the
// DNS length checks. The result is lower-case ASCII; failure carries a short reason.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace tavrolinde::url
