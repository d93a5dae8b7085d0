#pragma once

// Plug-ins: named groups of commands that the message handler dispatches to, and the argument
// binding every command uses to take its arguments from the request body.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/bridge/command.hpp"

namespace tavrolinde::bridge {

using CommandHandler = std::function<CommandResponse(Invocation&)>;

enum class Execution {
  inline_on_caller,  // runs on the thread that delivered the request (the UI thread)
  worker,            // runs on the worker pool; its answer comes from that worker
};

struct Command {
  CommandHandler handler;
  Execution execution = Execution::inline_on_caller;
};

struct Plugin {
  std::string name;
  std::map<std::string, Command, std::less<>> commands;
};

// ---- argument binding -------------------------------------------------------------------
// Failures carry the whole rejection text:
// "invalid args `{key}` for command `{command}`: {reason}".

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason);

// The member `key` of an object body. Fails when the body is bytes, is not an object, lacks
// the member, or when the key is empty.
Result<const nlohmann::json*> required_argument(const Invocation& call, std::string_view key);

// As required_argument, but a missing member or a JSON null gives nullptr.
Result<const nlohmann::json*> optional_argument(const Invocation& call, std::string_view key);

// Binds a required argument through a reader whose failure message becomes the reason.
template <class T, class Reader>
Result<T> bind_argument(const Invocation& call, std::string_view key, Reader&& read) {
  auto member = required_argument(call, key);
  if (!member) return Unexpected{std::move(member).error()};
  Result<T> value = read(**member);
  if (!value) return fail(invalid_args_text(call.command_name, key, value.error().message));
  return value;
}

// Case-insensitive header lookup (the first header of that name).
const std::string* find_header(const platform::Headers& headers, std::string_view name);

}  // namespace tavrolinde::bridge
