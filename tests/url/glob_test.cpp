#include "core/url/glob.hpp"

#include <gtest/gtest.h>

namespace tavrolinde::url {
namespace {

struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

TEST(Glob, MatchesWholeLabels) {
  const GlobCase cases[] = {
      // literal text: the whole label, case-sensitive
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "x", false},
      // *: any run, including none, anywhere
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"main*", "xmain", false},
      {"*-view", "side-view", true},
      {"*-view", "side-viewer", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"**", "x", true},
      // ?: exactly one character, a multi-byte one counting as one
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"w?n", "win", true},
      {"w?n", "w\xC3\xA4n", true},
      {"w??n", "w\xC3\xA4n", false},
      // character classes: sets, ranges, negation, ']' as first member
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"win[0-9]", "win7", true},
      {"win[0-9]", "winx", false},
      {"win[0-9]", "win10", false},
      {"[!0-9]*", "main", true},
      {"[!0-9]*", "1main", false},
      {"[^a]", "b", true},
      {"[]a]", "]", true},
      {"[a-]", "-", true},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA4", true},
      // escapes make special characters literal
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a\\?", "a?", true},
      {"[\\]]", "]", true},
      // invalid UTF-8 is matched byte for byte and never belongs to a class
      {"\xFF", "\xFF", true},
      {"?", "\xFF", true},
      {"[!a]", "\xFF", false},
  };
  for (const GlobCase& c : cases) {
    const Result<Glob> glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error().message;
    EXPECT_EQ(glob->matches(c.label), c.matches) << "pattern " << c.pattern << " label " << c.label;
  }
}

TEST(Glob, RejectsMalformedPatterns) {
  for (const char* pattern : {"[abc", "[", "[!", "[]", "main\\", "[z-a]", "[a\\"}) {
    EXPECT_FALSE(Glob::compile(pattern)) << pattern;
    EXPECT_FALSE(glob_matches(pattern, pattern)) << pattern;
  }
}

TEST(Glob, ManyStarsOnALongLabel) {
  // A pattern that makes naive recursive matchers explode.
  const std::string pattern = "a*a*a*a*a*a*a*a*a*a*a*a*b";
  const std::string label(5000, 'a');
  EXPECT_FALSE(glob_matches(pattern, label));
  EXPECT_TRUE(glob_matches(pattern, label + "b"));
}

}  // namespace
}  // namespace tavrolinde::url
