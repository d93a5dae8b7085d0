#pragma once

// The per-process invoke key: 16 random bytes written as 20 characters of Z85. It lives in
// memory only; nothing may log it or write it anywhere but into the rendered sender script.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace tavrolinde::bridge {

inline constexpr std::size_t invoke_key_bytes = 16;
inline constexpr std::size_t invoke_key_length = 20;

// Fills the buffer from the operating system's cryptographic random source
// (platform::Platform::random_bytes in the program).
using RandomSource = std::function<Result<void>(std::span<std::uint8_t>)>;

// Draws 16 bytes and encodes them; fails only when the random source fails.
Result<std::string> make_invoke_key(const RandomSource& random);

// The encoding step alone: four big-endian 32-bit words, five Z85 digits each.
std::string invoke_key_from_bytes(std::span<const std::uint8_t, invoke_key_bytes> bytes);

// Compares in time that depends only on the lengths, never on where the texts differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace tavrolinde::bridge
