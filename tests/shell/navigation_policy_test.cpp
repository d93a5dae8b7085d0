#include "core/shell/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrolinde::shell {
namespace {

using platform::NavigationDecision;

constexpr NavigationDecision allow = NavigationDecision::allow;
constexpr NavigationDecision cancel = NavigationDecision::cancel;

struct Case {
  const char* target;
  NavigationDecision decision;
  std::optional<std::string> launch;  // exact text handed to the default handler
};

void expect_table(const NavigationPolicy& policy, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const NavigationVerdict verdict = policy.decide(c.target);
    EXPECT_EQ(verdict.decision, c.decision);
    EXPECT_EQ(verdict.launch, c.launch);
  }
}

// What a hostile page can put in front of the default handler: nothing that could end the
// handler's command-line argument ("%1") or start another one.
TEST(NavigationPolicy, LaunchedTextCannotEndTheHandlersArgument) {
  const NavigationPolicy policy("tavrolinde.com");
  expect_table(
      policy, {
                  // The parser keeps quotes and spaces in an opaque path; the launch text does not.
                  {"mailto:\"a\" & calc.exe & \"b@example.com", cancel,
                   "mailto:%22a%22%20&%20calc.exe%20&%20%22b@example.com"},
                  {"mailto:x@example.com\" \"--profile=evil", cancel,
                   "mailto:x@example.com%22%20%22--profile=evil"},
                  {"mailto:a b@example.com?subject=\"hi\"", cancel,
                   "mailto:a%20b@example.com?subject=%22hi%22"},
                  // Control characters: stripped (tab, line breaks) or encoded by the parser.
                  {"mailto:a\x01"
                   "b\x7f@example.com",
                   cancel, "mailto:a%01b%7F@example.com"},
                  {"mailto:a\tb\r\n@example.com", cancel, "mailto:ab@example.com"},
                  // Already encoded text is not encoded again.
                  {"https://example.com/%22x%22%20y", cancel, "https://example.com/%22x%22%20y"},
                  {"mailto:j\xc3\xb6rg@example.com", cancel, "mailto:j%C3%B6rg@example.com"},
              });
  // The encoding on its own, for text that no parser produced.
  EXPECT_EQ(launch_text("a\x01\x1f \"\x7f\x80\xff%20z"), "a%01%1F%20%22%7F%80%FF%20z");
  EXPECT_EQ(launch_text(""), "");
}

TEST(NavigationPolicy, DecisionTable) {
  const NavigationPolicy policy("tavrolinde.com");
  expect_table(
      policy,
      {
          // The service, bare or www., over http or https: port, credentials, path, query and
          // fragment play no part; the parser lower-cases scheme and host first.
          {"https://tavrolinde.com/board", allow, std::nullopt},
          {"http://tavrolinde.com/", allow, std::nullopt},
          {"HTTPS://TAVROLINDE.com/board", allow, std::nullopt},
          {"https://tavrolinde.com:8443/board?x=1#top", allow, std::nullopt},
          {"https://user:secret@tavrolinde.com/", allow, std::nullopt},
          {"https://www.tavrolinde.com/help", allow, std::nullopt},
          {"  https://tavrolinde.com/board\n", allow, std::nullopt},
          // Any other host goes out, with the parser's serialization (fragment included).
          {"https://example.com/page#section", cancel, "https://example.com/page#section"},
          {"https://help.tavrolinde.com/a", cancel, "https://help.tavrolinde.com/a"},
          {"https://tavrolinde.com./board", cancel, "https://tavrolinde.com./board"},
          {"https://www.www.tavrolinde.com/", cancel, "https://www.www.tavrolinde.com/"},
          {"https://tavrolinde.com.example.net/", cancel, "https://tavrolinde.com.example.net/"},
          {"https://tavrolinde.com@example.net/", cancel, "https://tavrolinde.com@example.net/"},
          {"http://93.184.216.34/", cancel, "http://93.184.216.34/"},
          {"http://0x7f.1:8080/x", cancel, "http://127.0.0.1:8080/x"},
          {"http://[0:0::1]/", cancel, "http://[::1]/"},
          {"https://bücher.example/", cancel, "https://xn--bcher-kva.example/"},
          {"https://EXA\tmple.com/", cancel, "https://example.com/"},
          // Spaces, quotes, ampersands, percent signs and carets reach the handler as the parser
          // wrote them: some percent-encoded, none of them interpreted.
          {"https://example.com/a b?q=\"x\" & 'y' %zz ^up#frag ^ \"z\"", cancel,
           "https://example.com/a%20b?q=%22x%22%20&%20%27y%27%20%zz%20^up#frag%20^%20%22z%22"},
          // Mail links go out too.
          {"mailto:someone@example.com?subject=Hello World&body=x", cancel,
           "mailto:someone@example.com?subject=Hello%20World&body=x"},
          {"MAILTO:someone@tavrolinde.com", cancel, "mailto:someone@tavrolinde.com"},
          // Every other scheme is left alone.
          {"about:blank", allow, std::nullopt},
          {"data:text/html,<p>hi</p>", allow, std::nullopt},
          {"file:///C:/Users/me/notes.html", allow, std::nullopt},
          {"blob:https://tavrolinde.com/0b6c8f0e", allow, std::nullopt},
          {"ftp://example.com/file", allow, std::nullopt},
          {"tavrolinde-custom:open", allow, std::nullopt},
          // Text that does not parse is allowed; loading it is the web view's affair.
          {"https://exa mple.com/", allow, std::nullopt},
          {"http://[::1/", allow, std::nullopt},
          {"not a url", allow, std::nullopt},
          {"", allow, std::nullopt},
      });
}

TEST(NavigationPolicy, DevelopmentUrlOriginStaysInTheWindow) {
  const NavigationPolicy dev("tavrolinde.com", "http://127.0.0.1:8080/");
  expect_table(dev, {
                        {"http://127.0.0.1:8080/board", allow, std::nullopt},
                        {"http://127.0.0.1:8080/other?x#y", allow, std::nullopt},
                        {"https://tavrolinde.com/board", allow, std::nullopt},
                        // Same host, other port or scheme: another origin.
                        {"http://127.0.0.1:8081/board", cancel, "http://127.0.0.1:8081/board"},
                        {"https://127.0.0.1:8080/board", cancel, "https://127.0.0.1:8080/board"},
                        {"http://localhost:8080/board", cancel, "http://localhost:8080/board"},
                    });
  // Default ports are part of the origin as the parser writes it.
  expect_table(NavigationPolicy("tavrolinde.com", "https://dev.example:443/app/"),
               {{"https://dev.example/board", allow, std::nullopt},
                {"http://dev.example/board", cancel, "http://dev.example/board"}});
  // A release build sets no development URL: the same local page goes out.
  expect_table(NavigationPolicy("tavrolinde.com"),
               {{"http://127.0.0.1:8080/board", cancel, "http://127.0.0.1:8080/board"}});
}

}  // namespace
}  // namespace tavrolinde::shell
