// What the navigation policy and the access check read from parsed URLs (scheme, host text,
// port), the setters that URL patterns canonicalize through, and input that is not valid UTF-8.
// The published conformance files (run by wpt-runner) cover the rest of the parser.

#include "core/url/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavrolinde::url {
namespace {

// One row of the table: the text to parse and the pieces expected from it. The port is compared as
// text, and an empty port means that the URL names none or names the default of its scheme.
struct HostCase {
  const char* input;
  const char* scheme;
  HostKind kind;
  const char* hostname;
  const char* port;
  const char* href;
};

class UrlHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(UrlHost, HasTheSchemeHostAndPortThePolicyCompares) {
  const HostCase& c = GetParam();
  auto parsed = parse(c.input);
  // Stops the case on failure, because the lines below dereference the result. The streamed
  // message is evaluated only when the assertion fails, which is the only time error() may be
  // read.
  ASSERT_TRUE(parsed) << c.input << ": " << parsed.error().message;
  EXPECT_EQ(parsed->scheme, c.scheme);
  // The host is optional, so its presence is asserted before its kind is read.
  ASSERT_TRUE(parsed->host.has_value());
  EXPECT_EQ(parsed->host->kind, c.kind);
  EXPECT_EQ(parsed->hostname(), c.hostname);
  EXPECT_EQ(parsed->port_text(), c.port);
  EXPECT_EQ(parsed->href(), c.href);
}

// The hex row reads 0xC0 as 192, and the last part, 1, fills the two remaining bytes: 192.168.0.1.
// Text before an @ is user information, so the host follows it. A backslash ends the host like a
// slash under https, which moves "@tavrolinde.com/" into the path. %2E is decoded to a dot before
// the host is read. In the last row the outer blanks and the \x01 are stripped and the inner
// newline is dropped, so "bo\nard" becomes "board".
INSTANTIATE_TEST_SUITE_P(
    NavigationTargets, UrlHost,
    ::testing::Values(HostCase{"HTTPS://Tavrolinde.COM/board", "https", HostKind::domain,
                               "tavrolinde.com", "", "https://tavrolinde.com/board"},
                      HostCase{"https://tavrolinde.com:443/board", "https", HostKind::domain,
                               "tavrolinde.com", "", "https://tavrolinde.com/board"},
                      HostCase{"http://tavrolinde.com:80/", "http", HostKind::domain,
                               "tavrolinde.com", "", "http://tavrolinde.com/"},
                      HostCase{"https://tavrolinde.com:8443/board?view=week", "https",
                               HostKind::domain, "tavrolinde.com", "8443",
                               "https://tavrolinde.com:8443/board?view=week"},
                      HostCase{"http://tavrolinde.com:443/", "http", HostKind::domain,
                               "tavrolinde.com", "443", "http://tavrolinde.com:443/"},
                      // A trailing dot names a different host text and is kept.
                      HostCase{"https://tavrolinde.com./board", "https", HostKind::domain,
                               "tavrolinde.com.", "", "https://tavrolinde.com./board"},
                      HostCase{"https://www.TAVROLINDE.com/", "https", HostKind::domain,
                               "www.tavrolinde.com", "", "https://www.tavrolinde.com/"},
                      // Full-width letters map to ASCII.
                      HostCase{"https://\xEF\xBC\xB4\xEF\xBC\xA1\xEF\xBC\xB6rolinde.com/", "https",
                               HostKind::domain, "tavrolinde.com", "", "https://tavrolinde.com/"},
                      HostCase{"https://B\xC3\xBC"
                               "cher.example/",
                               "https", HostKind::domain, "xn--bcher-kva.example", "",
                               "https://xn--bcher-kva.example/"},
                      HostCase{"https://192.168.0.1:8080/", "https", HostKind::ipv4, "192.168.0.1",
                               "8080", "https://192.168.0.1:8080/"},
                      HostCase{"https://0xC0.168.1/", "https", HostKind::ipv4, "192.168.0.1", "",
                               "https://192.168.0.1/"},
                      HostCase{"https://[2001:DB8:0:0:0:0:0:1]/", "https", HostKind::ipv6,
                               "[2001:db8::1]", "", "https://[2001:db8::1]/"},
                      // Look-alikes of the service host that name another host.
                      HostCase{"https://tavrolinde.com@evil.example/", "https", HostKind::domain,
                               "evil.example", "", "https://tavrolinde.com@evil.example/"},
                      HostCase{"https://evil.example\\@tavrolinde.com/", "https", HostKind::domain,
                               "evil.example", "", "https://evil.example/@tavrolinde.com/"},
                      HostCase{"https://tavrolinde.com%2Eevil.example/", "https", HostKind::domain,
                               "tavrolinde.com.evil.example", "",
                               "https://tavrolinde.com.evil.example/"},
                      HostCase{" \thttps://tavrolinde.com/bo\nard \x01", "https", HostKind::domain,
                               "tavrolinde.com", "", "https://tavrolinde.com/board"}));

TEST(UrlParse, RejectsWhatIsNotAUrl) {
  for (const char* input : {"", "board", "https://", "https://exa mple.com/", "https://[::1/",
                            "http://999.1.1.1/", "https://tavrolinde.com:65536/",
                            "https://a\xE2\x80\x8D"
                            "b.example/",
                            "https://xn--a.\xC3\x9F/", "https://%FF.example/", "https://user@/"}) {
    EXPECT_FALSE(parse(input)) << input;
  }
}

TEST(UrlParse, OpaqueAndHostlessUrls) {
  auto mail = parse("mailto:someone@tavrolinde.com?subject=Hi");
  ASSERT_TRUE(mail);
  // A mailto URL has no host at all, which is not the same as having an empty one. Its path is the
  // plain text up to the "?", and its origin is the four-letter text "null".
  EXPECT_FALSE(mail->host.has_value());
  EXPECT_EQ(mail->pathname(), "someone@tavrolinde.com");
  EXPECT_EQ(mail->origin(), "null");

  auto blank = parse("about:blank");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->has_opaque_path());
  EXPECT_EQ(blank->href(), "about:blank");
}

TEST(UrlParse, ResolvesAgainstABase) {
  auto base = parse("https://tavrolinde.com/board/week?view=week#card-12");
  // The loop passes a pointer to the value inside this result, so it must hold one and must
  // outlive the loop.
  ASSERT_TRUE(base);
  // A relative path replaces the last segment, so "card/13" takes the place of "week" under
  // /board/. A lone query keeps the path and drops the fragment, and a lone fragment keeps the
  // query too. "http:board" names another scheme than the base, so it is not relative and "board"
  // becomes the host.
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"card/13", "https://tavrolinde.com/board/card/13"},
      {"../settings", "https://tavrolinde.com/settings"},
      {"?view=month", "https://tavrolinde.com/board/week?view=month"},
      {"#card-13", "https://tavrolinde.com/board/week?view=week#card-13"},
      {"//www.tavrolinde.com/x", "https://www.tavrolinde.com/x"},
      {"http:board", "http://board/"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.input, &*base);
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(parsed->href(), c.href) << c.input;
  }
  // The base is given as text here and does not parse itself, so the call fails although "x" would
  // be a valid relative reference.
  EXPECT_FALSE(parse("x", "not a base"));
}

// Ill-formed UTF-8 reads as U+FFFD (one per maximal ill-formed subsequence), never past the
// end of the input.
TEST(UrlParse, IllFormedUtf8BecomesReplacementCharacters) {
  // E2 82 is the start of a valid three-byte sequence and counts as one subsequence. After ED only
  // 80 to 9F may follow, so ED A0 80 falls apart into three. C0 can start nothing and AF stands
  // alone, which gives two, and so does F4 90, as F4 allows 80 to 8F. U+FFFD is EF BF BD in UTF-8,
  // hence %EF%BF%BD for each.
  const struct {
    std::string input;
    const char* href;
  } cases[] = {
      {"https://a.example/\xFF", "https://a.example/%EF%BF%BD"},
      {"https://a.example/\xE2\x82", "https://a.example/%EF%BF%BD"},
      {"https://a.example/\xE2\x82x", "https://a.example/%EF%BF%BDx"},
      {"https://a.example/?\xED\xA0\x80", "https://a.example/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://a.example/#\xC0\xAF", "https://a.example/#%EF%BF%BD%EF%BF%BD"},
      {"sc://h\xF4\x90/", "sc://h%EF%BF%BD%EF%BF%BD/"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.input);
    // The message shows the expected href, which is plain ASCII, unlike the input.
    ASSERT_TRUE(parsed) << c.href;
    EXPECT_EQ(parsed->href(), c.href);
  }
}

// One setter call on a freshly parsed URL. The setter is a pointer to member, so one loop can
// drive different setters, and applied is the value it returns. The href is compared whatever was
// returned, because false does not always mean unchanged: set_host with "b.example:" returns false
// and still changes the host.
struct SetterCase {
  const char* start;
  bool (Url::*setter)(std::string_view);
  const char* value;
  bool applied;
  const char* href;
};

// parse() takes common inputs on a fast path; it must give exactly what the state machine gives,
// records and failures alike. The inputs sit on the fast path's edges.
TEST(UrlParse, FastPathGivesTheStateMachinesRecord) {
  // Dereferenced without a check, so this text has to parse. Relative inputs such as
  // "../cards/12/comments?page=2" resolve against it.
  const Url base = *parse("https://tavrolinde.com/board?view=week#card-12");
  const char* const inputs[] = {
      "https://tavrolinde.com/board?view=week#card-12",
      "HTTPS://WWW.Example.COM:443/A/./b/../C?Q=1#F",
      "http://a@b:c@host:0080/x",
      "http://user:pa:ss@host/",
      "http://@host/",
      "http://user@/x",
      "http://h:/x",
      "http://h:65536/",
      "http://h:8x/",
      "http://[::1]:8080/",
      "http://[::1]x/",
      "http://ho[st/",
      "http://0x7f.1/",
      "http://1.2.3.4.5/",
      "http://example.com./",
      "http://exa%41mple.com/",
      "http://xn--nxasmq6b.example/",
      "http://a<b/",
      "https:\\\\host\\a\\..\\b",
      "https:host/x",
      "https:///host/",
      "https://",
      "http://h/%2e/%2E%2e/./x/..",
      "http://h/a b/\x7F/\x01?q=\"'<>` #f `\"",
      "  http://h/ \x01 ",
      "http://h/a\tb",
      "mailto:a@b.c?subject=x y",
      "sc:a ?b",
      "sc:a  #b",
      "Sc+1-.x:Opaque/Path",
      "javascript:",
      "../cards/12/comments?page=2",
      "./x/../y#z",
      "?q=1",
      "#h",
      "a\\b/..",
      "..",
      "%2e%2E/x",
      "1x:y",
      "sc://host/path",
      "SC://u:p@EXAMPLE.com:80/a/../b/./c?q=\"#f",
      "sc://u@/x",
      "sc://:80/",
      "sc:///x",
      "sc://h",
      "sc://h?q",
      "sc://h\\x/",
      "sc://h/a\\b",
      "sc://[::1]:5/",
      "sc://%41b/",
      "sc:/a/../b",
      "sc:/",
      "file:///etc/hosts",
      "file:///C|/x/../..",
      "file:///c:/x/./y?q#f",
      "file://localhost/etc",
      "file://LOCALHOST/x",
      "file://C:/x",
      "file:\\\\server\\share\\a",
      "file://host:80/",
      "file://h/a/%2e%2e/b",
      "FILE://Server/Share/",
      "file:/x",
      "file:x",
      "file://",
      "file://?q",
      "1http://h/",
      "http:",
      "https:/relative",
      "https://h/caf\xC3\xA9",
      "https://b\xC3\xBC"
      "cher.example/k?w=\xC3\xA9#\xC3\xA9",
      "https://u\xC3\xA9:p@h/",
      "sc:\xC3\xA9 ?x",
      "https://h/\xFF\xEF\xBF\xBD",
      "https://\xEF\xBF\xBD/",
  };
  for (const char* input : inputs) {
    // Each input runs without a base and then with one, so a relative input is compared both as a
    // failure and as a resolved URL. The cast gives both list elements the same type; a bare
    // nullptr next to &base would leave the loop's list without a deducible type.
    for (const Url* against : {static_cast<const Url*>(nullptr), &base}) {
      Result<Url> fast = parse(input, against);
      Result<Url> reference = parse_with_state_machine(input, against);
      // Has to stop the test on a mismatch, since the comparison below dereferences both results.
      // When both fail the input passes, and the errors themselves are not compared.
      ASSERT_EQ(fast.has_value(), reference.has_value()) << input;
      if (fast) {
        // Compares the Url values and not just their href() text, which appears in the message
        // only.
        EXPECT_EQ(*fast, *reference) << input << " gave " << fast->href();
      }
    }
  }
}

TEST(UrlSetters, BehaveLikeTheUrlApi) {
  // Moving https with port 80 to http drops the port, as 80 is then the default. The "sc" row
  // returns true yet changes nothing, because a special scheme cannot become a non-special one. A
  // port is read up to the first non-digit, so "8080stuff" gives 8080, while "x" has no digit and
  // fails. In a path "?" and "#" are encoded as %3F and %23, so they cannot start a query or
  // fragment.
  const SetterCase cases[] = {
      {"https://a.example/", &Url::set_protocol, "HTTP", true, "http://a.example/"},
      {"https://a.example:8080/", &Url::set_protocol, "http", true, "http://a.example:8080/"},
      {"https://a.example:80/", &Url::set_protocol, "http", true, "http://a.example/"},
      {"https://a.example/", &Url::set_protocol, "sc", true, "https://a.example/"},
      {"https://a.example/", &Url::set_protocol, "1x", false, "https://a.example/"},
      {"https://a.example:8080/", &Url::set_host, "b.example:", false, "https://b.example:8080/"},
      {"https://a.example/", &Url::set_host, "b.example:81/ignored", true, "https://b.example:81/"},
      {"https://a.example/", &Url::set_host, "", false, "https://a.example/"},
      {"https://a.example/", &Url::set_hostname, "b.example:81", false, "https://a.example/"},
      {"https://a.example/", &Url::set_hostname,
       "B\xC3\xBC"
       "cher.example",
       true, "https://xn--bcher-kva.example/"},
      {"https://a.example/", &Url::set_port, "8080stuff", true, "https://a.example:8080/"},
      {"https://a.example:8080/", &Url::set_port, "443", true, "https://a.example/"},
      {"https://a.example:8080/", &Url::set_port, "", true, "https://a.example/"},
      {"https://a.example/", &Url::set_port, "x", false, "https://a.example/"},
      {"https://a.example/", &Url::set_port, "65536", false, "https://a.example/"},
      {"https://a.example/", &Url::set_pathname, "/a b/../c?#", true, "https://a.example/c%3F%23"},
      {"mailto:x@a.example", &Url::set_pathname, "/y", false, "mailto:x@a.example"},
      {"https://a.example/", &Url::set_search, "?a=b c#d", true, "https://a.example/?a=b%20c%23d"},
      {"https://a.example/?q", &Url::set_search, "", true, "https://a.example/"},
      {"https://a.example/", &Url::set_hash, "#x y", true, "https://a.example/#x%20y"},
      {"https://a.example/", &Url::set_username, "u:@", true, "https://u%3A%40@a.example/"},
      {"file:///x", &Url::set_username, "u", false, "file:///x"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.start);
    ASSERT_TRUE(url) << c.start;
    // The inner parentheses are required, because a call binds tighter than .* does. The href is
    // read in a later statement, after the setter has run.
    EXPECT_EQ(((*url).*(c.setter))(c.value), c.applied) << c.start << " <- " << c.value;
    EXPECT_EQ(url->href(), c.href) << c.start << " <- " << c.value;
  }
}

TEST(UrlStateOverride, CanonicalizesOneComponentOrFails) {
  Url url;
  // The override parses into an existing record and takes the host rules from its scheme. With
  // https the host is handled as a domain and lowercased.
  url.scheme = "https";
  ASSERT_TRUE(parse_with_state_override("EXAMPLE.com", url, State::hostname));
  EXPECT_EQ(url.hostname(), "example.com");
  // A hostname override takes no port, so the colon is a failure and does not simply end the host.
  EXPECT_FALSE(parse_with_state_override("a:b", url, State::hostname));
  EXPECT_FALSE(parse_with_state_override("a b", url, State::hostname));
  EXPECT_FALSE(parse_with_state_override("8x", url, State::relative));  // not an override state
  // The "." segment is dropped, ".." removes "b", and the space is encoded, which leaves /a/c%20d.
  ASSERT_TRUE(parse_with_state_override("/a/./b/../c d", url, State::path_start));
  EXPECT_EQ(url.pathname(), "/a/c%20d");
}

TEST(UrlOrigin, IsSchemeHostAndPortForNetworkSchemes) {
  // The default port 443 is left out of the origin and 8443 is kept. A blob URL takes the origin
  // of the URL in its path, so the one around an https URL has a real origin and the one around a
  // data URL gives "null".
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://tavrolinde.com:443/board", "https://tavrolinde.com"},
      {"https://tavrolinde.com:8443/", "https://tavrolinde.com:8443"},
      {"blob:https://tavrolinde.com/uuid", "https://tavrolinde.com"},
      {"blob:data:text/plain,x", "null"},
      {"file:///tmp/x", "null"},
      {"sc://host/", "null"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.input);
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(parsed->origin(), c.origin) << c.input;
  }
}

}  // namespace
}  // namespace tavrolinde::url
