// Domain to ASCII with be_strict (the STD3 and DNS length rules), which URL parsing never turns
// on and the conformance files therefore do not reach, and Punycode round trips.

#include "core/url/idna.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavrolinde::url {
namespace {

TEST(UrlDomainToAscii, StrictModeAddsStd3AndLengthRules) {
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  const struct {
    std::string domain;
    bool lenient_ok;
    bool strict_ok;
  } cases[] = {
      {"Tavrolinde.COM", true, true},
      {"a_b.example", true, false},
      {"a b.example", true, false},  // the host parser rejects the space afterwards
      {label63 + ".example", true, true},
      {label64 + ".example", true, false},
      {"a..example", true, false},
      {"example.", true, true},
      {"b\xC3\xBC"
       "cher.example",
       true, true},
      {"xn--a.example", true, false},  // ASCII is only lower-cased unless strict
  };
  for (const auto& c : cases) {
    EXPECT_EQ(domain_to_ascii(c.domain, false).has_value(), c.lenient_ok) << c.domain;
    EXPECT_EQ(domain_to_ascii(c.domain, true).has_value(), c.strict_ok) << c.domain;
  }
  EXPECT_EQ(domain_to_ascii("Tavrolinde.COM").value(), "tavrolinde.com");
  EXPECT_EQ(domain_to_ascii("B\xC3\xBC"
                            "cher.example",
                            true)
                .value(),
            "xn--bcher-kva.example");
}

TEST(UrlPunycode, RoundTripsAndRejectsBadInput) {
  for (const std::u32string& text :
       {std::u32string(U"b\u00FCcher"), std::u32string(U"\u4F8B\u5B50"),
        std::u32string(U"\U0001F600x")}) {
    auto encoded = punycode_encode(text);
    ASSERT_TRUE(encoded);
    auto decoded = punycode_decode(*encoded);
    ASSERT_TRUE(decoded) << *encoded;
    EXPECT_EQ(*decoded, text) << *encoded;
  }
  EXPECT_EQ(punycode_encode(U"b\u00FCcher").value(), "bcher-kva");
  for (const char* bad : {"bcher-kv!", "99999999999", "\xC3\xBC-abc"}) {
    EXPECT_FALSE(punycode_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavrolinde::url
