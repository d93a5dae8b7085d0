/*
 * Builds command answers through factories that tag a payload with its kind: JSON values are
 * serialised by to_json_text, while ready JSON text and bytes are moved in unchecked.
 */
#include "core/bridge/command.hpp"

namespace tavrolinde::bridge {

std::string to_json_text(const nlohmann::json& value) {
  // An indent of -1 puts the whole value on one line.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandResponse CommandResponse::ok(const nlohmann::json& value) {
  return {Kind::ok_json, to_json_text(value)};
}

CommandResponse CommandResponse::ok_json_text(std::string json_text) {
  return {Kind::ok_json, std::move(json_text)};
}

CommandResponse CommandResponse::ok_bytes(std::string bytes) {
  return {Kind::ok_bytes, std::move(bytes)};
}

CommandResponse CommandResponse::reject(const nlohmann::json& value) {
  return {Kind::rejection, to_json_text(value)};
}

CommandResponse CommandResponse::reject_message(std::string_view message) {
  return reject(nlohmann::json(std::string(message)));
}

}  // namespace tavrolinde::bridge
