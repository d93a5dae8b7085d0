/*
 * Takes command arguments out of a request body by key and words the failures. required_argument
 * and optional_argument share find_argument and differ only in its flag. The pointers they return
 * lead into the body held by the Invocation, so they are good only while that body is left
 * unchanged.
 */
#include "core/bridge/plugin.hpp"

#include <algorithm>

#include "core/base/ascii.hpp"

namespace tavrolinde::bridge {
namespace {

Result<const nlohmann::json*> find_argument(const Invocation& call, std::string_view key,
                                            bool optional) {
  const std::string& command = call.command_name;
  if (key.empty()) {
    return fail(invalid_args_text(
        command, key,
        "command " + command + " has an argument with no name with a non-optional value"));
  }
  // Bytes have no members, so this fails for an optional argument as well.
  if (std::holds_alternative<RawBytes>(call.body)) {
    return fail(invalid_args_text(command, key,
                                  "command " + command + " expected a value for key " +
                                      std::string(key) + " but the IPC call used a bytes payload"));
  }
  const auto& body = std::get<nlohmann::json>(call.body);
  const nlohmann::json* member = nullptr;
  if (body.is_object()) {
    if (auto found = body.find(key); found != body.end()) member = &*found;
  }
  // For {"id": null} a required lookup returns the null value itself, while an optional one goes
  // on to nullptr. A body that is not an object counts as lacking the key.
  if (member != nullptr && !(optional && member->is_null())) return member;
  // A success that holds a null pointer: callers test the result first, then the pointer.
  if (optional) return static_cast<const nlohmann::json*>(nullptr);
  return fail(invalid_args_text(
      command, key, "command " + command + " missing required key " + std::string(key)));
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

Result<const nlohmann::json*> required_argument(const Invocation& call, std::string_view key) {
  return find_argument(call, key, false);
}

Result<const nlohmann::json*> optional_argument(const Invocation& call, std::string_view key) {
  return find_argument(call, key, true);
}

const std::string* find_header(const platform::Headers& headers, std::string_view name) {
  for (const auto& [header, value] : headers) {
    if (text::equals_ignoring_ascii_case(header, name)) return &value;
  }
  return nullptr;
}

}  // namespace tavrolinde::bridge
