#include "core/url/url_pattern.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/url/ecmascript_regex.hpp"
#include "core/url/url.hpp"

namespace tavrolinde::url {
namespace {

UrlPatternInit hash_init(std::string hash) {
  UrlPatternInit init;
  init.hash = std::move(hash);
  return init;
}

// Regular-expression parts follow ECMAScript with the v flag; std::regex runs a translation.
TEST(UrlPatternRegex, MatchesLikeAnEcmaScriptEngine) {
  struct Case {
    const char* regexp;
    const char* input;
    bool ignore_case;
    bool matches;
  };
  const Case cases[] = {
      {"[a-c]+", "abcab", false, true},
      {"[a-c]+", "abd", false, false},
      {"[^a-c]", "d", false, true},
      {"[^a-c]", "b", false, false},
      // set operations and nested classes
      {"[[a-z]--[aeiou]]+", "xyz", false, true},
      {"[[a-z]--[aeiou]]+", "xaz", false, false},
      {"[\\w&&[^\\d]]+", "ab_c", false, true},
      {"[\\w&&[^\\d]]+", "ab1", false, false},
      {"[[0-3][7-9]]", "8", false, true},
      {"[\\q{x|y}z]", "y", false, true},
      // escapes
      {"\\d{3}", "123", false, true},
      {"\\d{3}", "12a", false, false},
      {"\\x41\\u0042\\u{43}", "ABC", false, true},
      {"\\W", "-", false, true},
      {"\\W", "_", false, false},
      {"a\\.b", "a.b", false, true},
      {"a\\.b", "axb", false, false},
      {".", "x", false, true},
      // quantifiers, groups and lookahead
      {"(?:ab){2}", "abab", false, true},
      {"(?:ab){2}", "ab", false, false},
      {"a{2,}", "aaaa", false, true},
      {"x(?=y)y", "xy", false, true},
      {"x(?!y).", "xy", false, false},
      {"a|bc", "bc", false, true},
      {"\\bfoo\\b", "foo", false, true},
      // case folding: classes, ranges, complements and the non-ASCII letters that fold to ASCII
      {"abc", "ABC", true, true},
      {"[a-c]+", "CAB", true, true},
      {"[^a]", "A", true, false},
      {"[[a-z]--[k]]", "K", true, false},
      {"\\u017F", "S", true, true},
      {"\\u212A", "k", true, true},
      {"\\u017F", "s", false, false},
      // a non-ASCII character never matches a canonical (ASCII) component
      {"\\u00E9", "%C3%A9", false, false},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("(") + c.regexp + ")";
    Result<UrlPattern> pattern = UrlPattern::create(hash_init(text), {c.ignore_case});
    ASSERT_TRUE(pattern) << text << ": " << pattern.error().message;
    Result<bool> matched = pattern->test(hash_init(c.input));
    ASSERT_TRUE(matched) << matched.error().message;
    EXPECT_EQ(*matched, c.matches) << text << " against " << c.input;
  }
}

TEST(UrlPatternRegex, RejectsInvalidAndUnsupportedExpressionsCleanly) {
  struct Case {
    const char* regexp;
    bool unsupported;  // false: invalid ECMAScript
  };
  const Case cases[] = {
      {"\\m", false},
      {"a{2,1}", false},
      {"[(]", false},
      {"[a-]", false},
      {"[a&&&b]", false},
      {"[a-z&&b]", false},
      {"*a", false},
      {"a**", false},
      {"(?=a)*", false},
      {"\\k<x>", false},
      {"(?<a>x)\\k<b>", false},
      {"(?<1a>x)", false},
      {"(?<>x)", false},
      {"\\2", false},
      {"\\c1", false},
      {"\\u{110000}", false},
      {"[^\\q{ab}]", false},
      {"(?<=a)b", true},
      {"(?<!a)b", true},
      {"(?<a>x)|(?<a>y)", true},
      {"\\p{L}", true},
      {"[\\P{L}]", true},
      {"[\\q{ab}]", true},
      {"(?i:a)", true},
      {"a{1001}", true},
      {"(?:(?:a{30}){30}){30}", true},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("(") + c.regexp + ")";
    Result<UrlPattern> pattern = UrlPattern::create(hash_init(text));
    ASSERT_FALSE(pattern) << text;
    EXPECT_EQ(pattern.error().message.starts_with(ecmascript::unsupported_prefix), c.unsupported)
        << text << ": " << pattern.error().message;
  }
}

// Named groups and back references (by number to a part's group, or by name) run on the
// backtracking matcher.
TEST(UrlPatternRegex, NamedGroupsAndBackReferences) {
  struct Case {
    const char* hash;
    const char* input;
    bool ignore_case;
    bool matches;
  };
  const Case cases[] = {
      {"(a)(b\\1)", "aba", false, true},
      {"(a)(b\\1)", "abb", false, false},
      {"((?<x>[a-z]+)-\\k<x>)", "ab-ab", false, true},
      {"((?<x>[a-z]+)-\\k<x>)", "ab-ac", false, false},
      {"((?<x>[a-z]+)-\\k<x>)", "ab-AB", true, true},
      {"((?<x>a)\\k<x>)", "aA", false, false},
      // a reference to a group that took no part matches the empty string
      {"((?:(?<x>a)|b)\\k<x>)", "b", false, true},
      // the reference may come before the group
      {"(\\k<x>(?<x>c))", "c", false, true},
      {"((?<x>a)\\k<x>{2})", "aaa", false, true},
      {"((?<x>a)(?=\\k<x>)[a-z])", "aa", false, true},
      {"((?<x>a)(?!\\k<x>)[a-z])", "aa", false, false},
      {"((?<d>\\d)(?<s>[.,])\\k<d>\\k<s>)", "1.1.", false, true},
      {"((?<d>\\d)(?<s>[.,])\\k<d>\\k<s>)", "1.1,", false, false},
  };
  for (const Case& c : cases) {
    Result<UrlPattern> pattern = UrlPattern::create(hash_init(c.hash), {c.ignore_case});
    ASSERT_TRUE(pattern) << c.hash << ": " << pattern.error().message;
    Result<bool> matched = pattern->test(hash_init(c.input));
    ASSERT_TRUE(matched) << matched.error().message;
    EXPECT_EQ(*matched, c.matches) << c.hash << " against " << c.input;
  }

  // Groups are reported by the parts' names; the part after a group with a back reference
  // still gets its own value.
  Result<UrlPattern> pattern = UrlPattern::create(hash_init("(a+)(-\\1):rest"));
  ASSERT_TRUE(pattern) << pattern.error().message;
  auto result = pattern->exec(hash_init("aa-aaxyz"));
  ASSERT_TRUE(result && result->has_value());
  ASSERT_EQ((*result)->hash.groups.size(), 3u);
  EXPECT_EQ((*result)->hash.groups[0].second, "aa");
  EXPECT_EQ((*result)->hash.groups[2].second, "xyz");

  // Backtracking is exponential for some expressions: the step budget ends it with an error.
  Result<UrlPattern> explosive = UrlPattern::create(hash_init("((?:a|a)*(?<x>)\\k<x>c)"));
  ASSERT_TRUE(explosive) << explosive.error().message;
  EXPECT_FALSE(explosive->test(hash_init(std::string(40, 'a') + "b")));
}

// ECMAScript does not count an iteration of a quantified group that matched the empty string:
// such a group is undefined, not "".
TEST(UrlPatternRegex, EmptyIterationsDoNotCount) {
  struct Case {
    const char* pathname;
    const char* input;
    std::vector<std::optional<std::string>> groups;
  };
  const Case cases[] = {
      {"*{}**?", "foobar", {"foobar", std::nullopt}},
      {"(.*)(.*)?", "foo", {"foo", std::nullopt}},
      {"(a*)?", "", {std::nullopt}},
      {"(a*)?", "aa", {"aa"}},
      // a group around the whole repetition is "", as the repetition matched
      {"(a*)*b", "b", {""}},
      // the same rule on the backtracking matcher
      {"(a)(\\1*)?", "a", {"a", std::nullopt}},
      {"(a)(\\1*)?", "aaa", {"a", "aa"}},
  };
  for (const Case& c : cases) {
    UrlPatternInit init;
    init.pathname = c.pathname;
    Result<UrlPattern> pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern) << c.pathname << ": " << pattern.error().message;
    UrlPatternInit input;
    input.pathname = c.input;
    auto result = pattern->exec(input);
    ASSERT_TRUE(result && result->has_value()) << c.pathname << " against " << c.input;
    std::vector<std::optional<std::string>> groups;
    for (const auto& group : (*result)->pathname.groups) groups.push_back(group.second);
    EXPECT_EQ(groups, c.groups) << c.pathname << " against " << c.input;
  }
}

// A hostname canonicalizes as the URL parser's hostname state with a state override: its
// parsing stops at "/", "?", "#" and "\\", tab and newlines are dropped, and what remains must
// be a valid host.
TEST(UrlPatternCanonicalization, HostnameStopsWhereTheHostStateDoes) {
  struct Case {
    const char* hostname;  // pattern syntax: "\\\\" is one backslash
    const char* expected;  // nullptr: an error
  };
  const Case cases[] = {
      {"bad\\\\hostname", "bad"},       {"bad#hostname", "bad"},        {"bad/hostname", "bad"},
      {"bad\thostname", "badhostname"}, {"EXAMPLE.com", "example.com"}, {"bad%hostname", nullptr},
      {"bad\\:hostname", nullptr},      {"bad|hostname", nullptr},      {"\\\\bad", nullptr},
  };
  for (const Case& c : cases) {
    UrlPatternInit init;
    init.hostname = c.hostname;
    Result<UrlPattern> pattern = UrlPattern::create(init);
    if (c.expected == nullptr) {
      EXPECT_FALSE(pattern) << c.hostname << " gave " << pattern->hostname();
      continue;
    }
    ASSERT_TRUE(pattern) << c.hostname << ": " << pattern.error().message;
    EXPECT_EQ(pattern->hostname(), c.expected) << c.hostname;
  }
  // An input record's hostname of a special scheme stops at the backslash too.
  Result<UrlPattern> bad = UrlPattern::create("https://bad/*");
  ASSERT_TRUE(bad);
  UrlPatternInit input;
  input.protocol = "https";
  input.hostname = "bad\\hostname";
  input.pathname = "/x";
  Result<bool> matched = bad->test(input);
  ASSERT_TRUE(matched);
  EXPECT_TRUE(*matched);
}

TEST(UrlPatternLimits, HostileSizesFailOrFinishWithoutRecursingOnTheInput) {
  // Deep nesting and huge patterns are refused before they reach std::regex.
  std::string nested = "(";
  for (int i = 0; i < 200; ++i) nested += "(?:";
  nested += "a";
  for (int i = 0; i < 200; ++i) nested += ")";
  nested += ")";
  EXPECT_FALSE(UrlPattern::create(hash_init(nested)));
  EXPECT_FALSE(UrlPattern::create(hash_init(std::string(max_pattern_length + 1, 'a'))));
  EXPECT_FALSE(UrlPattern::create("https://example.com/" + std::string(5000, 'x')));

  // Nested quantifiers that make a backtracking engine explode run in linear time here.
  Result<UrlPattern> explosive = UrlPattern::create(hash_init("((?:a+)+)b"));
  ASSERT_TRUE(explosive);
  Result<bool> no_match = explosive->test(hash_init(std::string(3000, 'a') + "c"));
  ASSERT_TRUE(no_match);
  EXPECT_FALSE(*no_match);

  // Wildcards repeated by a modifier ("**") are quantified atoms that can match the empty
  // string; remembering which of their iterations began where keeps them linear too, so a long
  // input gets its answer instead of a budget error, and the groups are ECMAScript's.
  UrlPatternInit repeated;
  repeated.pathname = "/*****A*";
  Result<UrlPattern> wildcards = UrlPattern::create(repeated, {.ignore_case = true});
  ASSERT_TRUE(wildcards) << wildcards.error().message;
  UrlPatternInit long_input;
  long_input.pathname = "/" + std::string(3000, 'x');
  Result<bool> answered = wildcards->test(long_input);
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_FALSE(*answered);
  UrlPatternInit short_input;
  short_input.pathname = "/xxaYY";
  auto groups = wildcards->exec(short_input);
  ASSERT_TRUE(groups && groups->has_value());
  std::vector<std::optional<std::string>> values;
  for (const auto& group : (*groups)->pathname.groups) values.push_back(group.second);
  EXPECT_EQ(values, (std::vector<std::optional<std::string>>{"xx", "", "", "YY"}));

  // A wildcard matches a long URL without the regular-expression engine; a regular expression
  // refuses an input beyond its budget instead of taking unbounded time.
  const std::string long_path = "https://example.com/" + std::string(1 << 20, 'p');
  Result<UrlPattern> anything = UrlPattern::create("https://example.com/*");
  ASSERT_TRUE(anything);
  Result<bool> long_match = anything->test(UrlPatternInput(long_path));
  ASSERT_TRUE(long_match);
  EXPECT_TRUE(*long_match);
  Result<UrlPattern> digits = UrlPattern::create("https://example.com/:id(\\d+)");
  ASSERT_TRUE(digits);
  EXPECT_FALSE(digits->test(UrlPatternInput(long_path)));
  Result<bool> short_match = digits->test(UrlPatternInput("https://example.com/42"));
  ASSERT_TRUE(short_match);
  EXPECT_TRUE(*short_match);
}

TEST(UrlPatternMatch, ParsedUrlRecordsAndExecGroups) {
  Result<UrlPattern> pattern = UrlPattern::create("https://{:sub.}?example.com/users/:id/*");
  ASSERT_TRUE(pattern) << pattern.error().message;
  Result<Url> url = parse("https://api.example.com/users/7/posts/3?x#y");
  ASSERT_TRUE(url);
  Result<bool> matched = pattern->test(*url);
  ASSERT_TRUE(matched);
  EXPECT_TRUE(*matched);

  auto result = pattern->exec(UrlPatternInput("https://example.com/users/7/posts/3"));
  ASSERT_TRUE(result && result->has_value());
  const UrlPatternResult& groups = **result;
  ASSERT_EQ(groups.hostname.groups.size(), 1u);
  EXPECT_EQ(groups.hostname.groups[0].first, "sub");
  EXPECT_FALSE(groups.hostname.groups[0].second);  // did not take part
  ASSERT_EQ(groups.pathname.groups.size(), 2u);
  EXPECT_EQ(groups.pathname.groups[0],
            (std::pair<std::string, std::optional<std::string>>{"id", "7"}));
  EXPECT_EQ(groups.pathname.groups[1].second, "posts/3");

  // Hostnames canonicalize like the hosts of the URLs they are matched against.
  for (const char* host : {"caf\xC3\xA9.com", "EXAMPLE.com"}) {
    UrlPatternInit init;
    init.hostname = host;
    Result<UrlPattern> named = UrlPattern::create(init);
    ASSERT_TRUE(named) << host << ": " << named.error().message;
    Result<bool> same = named->test(UrlPatternInput("https://" + std::string(host) + "/x"));
    ASSERT_TRUE(same);
    EXPECT_TRUE(*same) << host << " canonicalized to " << named->hostname();
  }

  // Invalid UTF-8 is read as U+FFFD instead of reaching the parsers as raw bytes.
  Result<UrlPattern> odd = UrlPattern::create(hash_init("\xFF"));
  ASSERT_TRUE(odd) << odd.error().message;
  EXPECT_EQ(odd->hash(), "%EF%BF%BD");
}

}  // namespace
}  // namespace tavrolinde::url
