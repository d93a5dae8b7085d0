/*
 * Parses a version text from the outside in: build metadata is cut off at the first plus, then the
 * pre-release at the first dash, and what remains must be exactly three numbers. Each piece is
 * checked before it is stored, and the first failure ends the parse with a message naming the part
 * at fault.
 */
#include "core/config/semver.hpp"

#include <charconv>
#include <limits>

#include "core/base/ascii.hpp"

namespace tavrolinde::config {
namespace {

using text::is_ascii_digit;

bool is_identifier_char(char c) {
  return text::is_ascii_alphanumeric(c) || c == '-';
}

// A numeric part: digits only, no leading zero unless it is "0", fits 64 bits.
Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (part.empty()) return fail("version " + std::string(what) + " is empty");
  for (char c : part) {
    if (!is_ascii_digit(c)) return fail("version " + std::string(what) + " is not a number");
  }
  if (part.size() > 1 && part.front() == '0') {
    return fail("version " + std::string(what) + " has a leading zero");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // All characters are digits by now, so a failure here means overflow: 18446744073709551615 is
  // accepted, one more is not.
  if (ec != std::errc{} || end != part.data() + part.size()) {
    return fail("version " + std::string(what) + " is too large");
  }
  return value;
}

// Dot-separated identifiers, none empty; numeric pre-release identifiers have no leading zero.
Result<void> check_identifiers(std::string_view text, bool is_pre_release) {
  const std::string_view what = is_pre_release ? "pre-release" : "build metadata";
  if (text.empty()) return fail("version " + std::string(what) + " is empty");
  std::size_t start = 0;
  // A trailing dot is caught as well: for "rc." the second round starts at the end of the text and
  // finds an empty identifier.
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view id =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (id.empty()) return fail("version " + std::string(what) + " has an empty identifier");
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return fail("version " + std::string(what) + " has an invalid character");
      }
      numeric = numeric && is_ascii_digit(c);
    }
    // "0" and "01a" pass, "01" does not; in build metadata "01" is allowed.
    if (is_pre_release && numeric && id.size() > 1 && id.front() == '0') {
      return fail("version pre-release identifier has a leading zero");
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {};
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  // The plus must be looked for first, because build metadata may contain dashes: "1.2.3+a-b" has
  // metadata "a-b" and no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    if (auto checked = check_identifiers(build, false); !checked)
      return Unexpected{checked.error()};
    version.build_metadata = std::string(build);
    core = core.substr(0, plus);
  }
  // Only the first dash separates, so "1.2.3-a-b" has the pre-release "a-b".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    std::string_view pre = core.substr(dash + 1);
    if (auto checked = check_identifiers(pre, true); !checked) return Unexpected{checked.error()};
    version.pre_release = std::string(pre);
    core = core.substr(0, dash);
  }

  std::string_view parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (count < 3) {
    std::size_t dot = core.find('.', start);
    parts[count++] = core.substr(start, dot == std::string_view::npos ? core.npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
    if (count == 3) return fail("version has more than three numbers");
  }
  if (count != 3) return fail("version needs three numbers: major.minor.patch");

  const std::string_view names[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = parse_number(parts[i], names[i]);
    if (!number) return Unexpected{number.error()};
    *fields[i] = *number;
  }
  return version;
}

}  // namespace tavrolinde::config
