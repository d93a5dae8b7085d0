#pragma once

// Z85 (ZeroMQ RFC 32): four bytes, read as a big-endian 32-bit word, become five characters of
// an 85-character printable alphabet, most significant digit first.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tavrolinde::encoding {

// The input length must be a multiple of 4 (fails otherwise).
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// The text length must be a multiple of 5 and every character from the alphabet.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace tavrolinde::encoding
