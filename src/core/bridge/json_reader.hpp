#pragma once

// Reading JSON that a page sent: never throws, bounds the nesting depth (so that no later
// recursive walk over the value can exhaust the stack), and reports failures as one line of
// text that is safe to show to the page.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace tavrolinde::bridge {

inline constexpr std::size_t max_json_depth = 128;

Result<nlohmann::json> read_json(std::string_view text);

// The depth check read_json makes first, alone: fails when a bracket opens level
// max_json_depth + 1, naming its byte.
Result<void> check_json_depth(std::string_view text);

// The reader's error text for one of its exceptions, as read_json reports it.
std::string reader_message(const nlohmann::json::exception& error);

// The JSON type of a value in words ("null", "boolean", "number", "string", "array",
// "object"), for error texts.
std::string_view json_type_name(const nlohmann::json& value);

}  // namespace tavrolinde::bridge
