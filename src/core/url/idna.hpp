#pragma once

// Domain to ASCII as the URL parser uses it: UTS #46 processing (non-transitional, Bidi and
// joiner checks on, hyphen checks off) with Punycode, after an ASCII fast path.

#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace tavrolinde::url {

// The Unicode version of every table the IDNA code is generated from.
inline constexpr std::string_view unicode_version = "16.0.0";

// The URL Standard's domain to ASCII. domain is UTF-8 (already percent-decoded; ill-formed
// sequences count as U+FFFD). Without be_strict an ASCII domain is only lower-cased; anything
// else goes through uts46_to_ascii with CheckHyphens off, CheckBidi and CheckJoiners on, and
// UseSTD3ASCIIRules and VerifyDnsLength set to be_strict. An empty result is a failure. The
// host parser's check for forbidden domain code points comes after this and is not part of it.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

struct Uts46Options {
  bool check_hyphens = false;
  bool check_bidi = true;
  bool check_joiners = true;
  bool use_std3_ascii_rules = false;
  bool verify_dns_length = false;
  bool ignore_invalid_punycode = false;
};

// UTS #46 ToASCII with non-transitional processing. Any recorded error is a failure.
Result<std::string> uts46_to_ascii(std::string_view domain, const Uts46Options& options);

// Punycode (RFC 3492) for one label, without the "xn--" prefix. Failure on overflow, on a
// character outside the base-36 alphabet, or on a decoded value that is not a scalar value.
Result<std::u32string> punycode_decode(std::string_view input);
Result<std::string> punycode_encode(std::u32string_view input);

// Unicode Normalization Form C.
std::u32string nfc(std::u32string_view input);

}  // namespace tavrolinde::url
