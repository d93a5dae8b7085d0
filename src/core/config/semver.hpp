#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace tavrolinde::config {

// A semantic version (semver.org 2.0.0): MAJOR.MINOR.PATCH, optional "-" pre-release of
// dot-separated identifiers, optional "+" build metadata.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace tavrolinde::config
