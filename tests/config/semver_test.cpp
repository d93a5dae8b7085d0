/*
 * Feeds the version parser one table of texts it must accept, each with its expected value, and
 * one of texts it must refuse.
 */
#include "core/config/semver.hpp"

#include <gtest/gtest.h>

namespace tavrolinde::config {
namespace {

struct Accepted {
  const char* text;
  SemVer expected;
};

TEST(SemVer, AcceptsValidVersions) {
  const Accepted cases[] = {
      {"0.1.2", {0, 1, 2, "", ""}},
      {"1.0.0-rc.1+build.5", {1, 0, 0, "rc.1", "build.5"}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
       {1, 0, 0, "alpha-a.b-c-somethinglong", "build.1-aef.1-its-okay"}},
      {"1.2.3+0001", {1, 2, 3, "", "0001"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_semver(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(SemVer, RejectsInvalidVersions) {
  // A leading zero is refused in the core numbers and in a numeric pre-release part ("1.2.3-01"),
  // while build metadata may have one ("1.2.3+0001" is accepted). The last text is one above the
  // largest 64-bit number, so it must fail rather than wrap to 0.
  const char* cases[] = {"1.2",     "01.2.3", "1.2.3-", "1.2.3+",    "",
                         "1.2.3.4", "1..3",   "a.b.c",  "1.2.3-01",  "1.2.3-a..b",
                         " 1.2.3",  "1.2.3 ", "-1.2.3", "1.2.3-a_b", "18446744073709551616.0.0"};
  for (const char* text : cases) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tavrolinde::config
