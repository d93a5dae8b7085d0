// Placeholder until the access tables land: no grants at all.
#include "core/access/tables.hpp"

namespace tavrolinde::access {

struct AccessTables {};

std::shared_ptr<const AccessTables> build_access_tables(const config::Configuration&) {
  return std::make_shared<const AccessTables>();
}

}  // namespace tavrolinde::access
