/*
 * Covers the invoke key from creation to comparison, then the lookup of a command's arguments.
 * Sixteen bytes from a random source become a text of fixed length, and a failing source yields
 * its error instead of a key. The argument test reuses one Invocation, swaps its body between
 * object, array and bytes, and compares the resulting messages.
 */
#include "core/bridge/invoke_key.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/bridge/plugin.hpp"

namespace tavrolinde::bridge {
namespace {

// Z85 turns four bytes, read as one big-endian number, into five base-85 digits, so sixteen bytes
// give twenty characters.
TEST(InvokeKey, IsZ85OfSixteenBigEndianBytes) {
  const std::uint8_t hello[16] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                  0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(invoke_key_from_bytes(hello), "HelloWorldHelloWorld");
  // Tests the ends of the digit range. Zero gives 00000 and the largest group %nSc0; 0x54 is 84,
  // the last digit #, and 0x55 is 85, which carries into 00010.
  const std::uint8_t ends[16] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x54, 0, 0, 0, 0x55};
  EXPECT_EQ(invoke_key_from_bytes(ends), "00000%nSc00000#00010");
}

TEST(InvokeKey, DrawsFromTheRandomSourceAndReportsItsFailure) {
  std::set<std::string> keys;
  std::uint8_t next = 0;
  // The counter runs on between calls, so the three keys are made from bytes 0 to 15, 16 to 31 and
  // 32 to 47 and must differ.
  const RandomSource counting = [&next](std::span<std::uint8_t> out) -> Result<void> {
    for (auto& byte : out) byte = next++;
    return {};
  };
  for (int i = 0; i < 3; ++i) {
    auto key = make_invoke_key(counting);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), invoke_key_length);
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 3U);
  EXPECT_EQ(next, 48);  // 16 bytes per key

  auto failed = make_invoke_key([](std::span<std::uint8_t>) -> Result<void> {
    return fail("getrandom: Function not implemented");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "getrandom: Function not implemented");
}

TEST(InvokeKey, ComparesWholeTexts) {
  const std::string key = "HelloWorldHelloWorld";
  EXPECT_TRUE(keys_equal(key, key));
  EXPECT_TRUE(keys_equal("", ""));
  // The texts differ in the last letter, in the first letter, or in length by one or more. Both
  // argument orders are tried so that the shorter text is also on the left.
  for (std::string other : {"HelloWorldHelloWorlD", "helloWorldHelloWorld", "HelloWorldHelloWorl",
                            "HelloWorldHelloWorld ", ""}) {
    EXPECT_FALSE(keys_equal(key, other)) << other;
    EXPECT_FALSE(keys_equal(other, key)) << other;
  }
  // The length 21 includes the zero byte, so a comparison that stopped there would wrongly find
  // the texts equal.
  EXPECT_FALSE(keys_equal(key, std::string_view("HelloWorldHelloWorld\0", 21)));
}

TEST(ArgumentBinding, ExplainsWhyAnArgumentCannotBeBound) {
  Invocation call;
  call.command_name = "notify";
  // Captures the call by reference, so the bodies assigned further down are the ones it sees.
  const auto reason = [&](std::string_view key, bool optional) {
    auto bound = optional ? optional_argument(call, key) : required_argument(call, key);
    return bound ? std::string("bound") : bound.error().message;
  };

  call.body = nlohmann::json{{"options", {{"a", 1}}}, {"nothing", nullptr}};
  EXPECT_EQ(reason("options", false), "bound");
  EXPECT_EQ(*required_argument(call, "options").value(), (nlohmann::json{{"a", 1}}));
  EXPECT_EQ(reason("Options", false),
            "invalid args `Options` for command `notify`: command notify missing required key "
            "Options");
  EXPECT_EQ(reason("nothing", false), "bound");  // present, so a reader decides about null
  // For an optional argument, JSON null and an absent key give the same null pointer.
  EXPECT_EQ(optional_argument(call, "nothing").value(), nullptr);
  EXPECT_EQ(optional_argument(call, "absent").value(), nullptr);
  EXPECT_EQ(reason("", true),
            "invalid args `` for command `notify`: command notify has an argument with no name "
            "with a non-optional value");

  // An array has no keys, so the lookup reports a missing key rather than a wrong type.
  call.body = nlohmann::json::array({1});
  EXPECT_EQ(reason("options", false),
            "invalid args `options` for command `notify`: command notify missing required key "
            "options");

  // With a bytes body even an optional argument is an error, not an absent value.
  call.body = RawBytes{"\x01"};
  for (bool optional : {false, true}) {
    EXPECT_EQ(reason("options", optional),
              "invalid args `options` for command `notify`: command notify expected a value for "
              "key options but the IPC call used a bytes payload");
  }
}

}  // namespace
}  // namespace tavrolinde::bridge
