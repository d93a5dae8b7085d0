#include "core/access/tables.hpp"

#include "core/bridge/names.hpp"
#include "core/config/app_context.hpp"

namespace tavrolinde::access {

std::shared_ptr<const AccessTables> build_access_tables(const config::Configuration& config) {
  auto tables = std::make_shared<AccessTables>();
  tables->content_scheme = std::string(bridge::names::content_scheme);
  if (auto front_end = url::parse(config.front_end_url)) tables->front_end_url = *front_end;
  return tables;
}

}  // namespace tavrolinde::access
