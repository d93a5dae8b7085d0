#include "core/access/access.hpp"

#include "core/bridge/names.hpp"

namespace tavrolinde::access {

RequestOrigin classify_origin(const url::Url& source, const AccessTables&) {
  // Stub until the tables land: nothing is local.
  return RequestOrigin::remote(source);
}

AccessResolution resolve_access(const AccessTables& tables, std::string_view, std::string_view,
                                std::string_view, const RequestOrigin&) {
  std::lock_guard lock(tables.resolution_mutex);
  return {};
}

bool access_check_covers(std::string_view command, const RequestOrigin& origin) {
  if (command.starts_with("plugin:")) return command != bridge::names::channel_fetch_command;
  return origin.is_remote();
}

std::string not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace tavrolinde::access
