#pragma once

#include <memory>

namespace tavrolinde::config {
struct Configuration;
}

namespace tavrolinde::access {

// The allow, deny and scope tables and the permission manifests, built once with the
// application context.
struct AccessTables;

std::shared_ptr<const AccessTables> build_access_tables(const config::Configuration& config);

}  // namespace tavrolinde::access
