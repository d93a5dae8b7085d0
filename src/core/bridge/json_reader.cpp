#include "core/bridge/json_reader.hpp"

namespace tavrolinde::bridge {
namespace {

// Offset of the first bracket that opens level max_json_depth + 1, or npos. Strings are
// skipped so brackets inside them do not count; on malformed input the answer only needs to be
// right for text the parser would accept.
std::size_t too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_json_depth) return i;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest reads well.
std::string reader_message(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string_view::npos)
      text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<void> check_json_depth(std::string_view text) {
  if (const auto at = too_deep_at(text); at != std::string_view::npos) {
    return fail("nesting deeper than " + std::to_string(max_json_depth) + " levels at byte " +
                std::to_string(at + 1));
  }
  return {};
}

Result<nlohmann::json> read_json(std::string_view text) {
  if (auto depth = check_json_depth(text); !depth) return Unexpected{std::move(depth).error()};
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return fail(reader_message(error));
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

std::string_view json_type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::binary:
      return "bytes";
    case nlohmann::json::value_t::discarded:
      return "nothing";
    default:
      return "number";
  }
}

}  // namespace tavrolinde::bridge
