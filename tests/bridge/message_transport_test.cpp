/*
 * Checks both directions of the message channel: reading host messages, and writing the scripts
 * that carry answers back to the page. A message is either an object with named fields or an array
 * of six values in fixed order. read_host_message reads the whole text, while find_message_key
 * goes no further than the invoke key, so the two can judge the same text differently. The script
 * tests compare the generated JavaScript character by character.
 */
#include "core/bridge/message_transport.hpp"

#include <gtest/gtest.h>

namespace tavrolinde::bridge {
namespace {

using nlohmann::json;

TEST(HostMessage, ReadsTheObjectAndArrayForms) {
  // The callback numbers are the two ends of the unsigned 32-bit range. The unknown field is
  // ignored rather than refused.
  auto object = read_host_message(
      R"({"cmd": "plugin:a|b", "callback": 4294967295, "error": 0, "payload": {"x": [1]},
          "options": {"headers": {"X-A": "1"}, "customProtocolIpcBlocked": true},
          "invokeKey": "k", "unknown": 1})");
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->request.command, "plugin:a|b");
  EXPECT_EQ(object->request.callback, 4294967295U);
  EXPECT_EQ(object->request.error_callback, 0U);
  // The inner braces make an array of one number, so this is {"x":[1]}.
  EXPECT_EQ(std::get<json>(object->request.body), (json{{"x", {1}}}));
  EXPECT_EQ(object->request.headers, (platform::Headers{{"X-A", "1"}}));
  EXPECT_EQ(object->request.invoke_key, "k");

  // The positions stand for cmd, callback, error, payload, options and invokeKey. A null payload
  // counts as present and stays JSON null.
  auto array = read_host_message(R"(["c", 1, 2, null, {}, "k"])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->request.command, "c");
  EXPECT_EQ(std::get<json>(array->request.body), json(nullptr));

  // In the object form options may be left out, which gives no headers. The payload may be any
  // JSON value, here a bare number.
  auto no_options =
      read_host_message(R"({"cmd":"c","callback":1,"error":2,"payload":7,"invokeKey":"k"})");
  ASSERT_TRUE(no_options);
  EXPECT_TRUE(no_options->request.headers.empty());
}

TEST(HostMessage, RefusesMalformedMessagesWithTheReason) {
  // Numbers fail in two ways: 1.0 is a wrong type although its value is whole, while -1 and
  // 4294967296 are integers outside the range and are quoted in the message. Nested fields are
  // named by their dotted path, as in options.headers.a. An array must have exactly six values, so
  // five and seven are both refused.
  const std::pair<const char*, const char*> cases[] = {
      {"", "parse error at line 1, column 1"},
      {"{", "parse error at line 1, column 2"},
      {"\"text\"", "invalid type: expected an object or an array, found string"},
      {R"(["c", 1, 2, {}, {}])", "invalid length 5, expected an array of 6 values"},
      {R"(["c", 1, 2, {}, {}, "k", 0])", "invalid length 7, expected an array of 6 values"},
      {R"({"callback":1,"error":2,"payload":{},"invokeKey":"k"})", "missing field `cmd`"},
      {R"({"cmd":"c","error":2,"payload":{},"invokeKey":"k"})", "missing field `callback`"},
      {R"({"cmd":"c","callback":1,"error":2,"invokeKey":"k"})", "missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{}})", "missing field `invokeKey`"},
      {R"({"cmd":5,"callback":1,"error":2,"payload":{},"invokeKey":"k"})",
       "invalid type for field `cmd`: expected a string, found number"},
      {R"({"cmd":"c","callback":"1","error":2,"payload":{},"invokeKey":"k"})",
       "invalid type for field `callback`: expected an unsigned 32-bit integer, found string"},
      {R"({"cmd":"c","callback":1.0,"error":2,"payload":{},"invokeKey":"k"})",
       "invalid type for field `callback`: expected an unsigned 32-bit integer, found number"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":{},"invokeKey":"k"})",
       "invalid value for field `callback`: expected an unsigned 32-bit integer, found -1"},
      {R"({"cmd":"c","callback":1,"error":4294967296,"payload":{},"invokeKey":"k"})",
       "invalid value for field `error`: 4294967296 does not fit an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"invokeKey":null})",
       "invalid type for field `invokeKey`: expected a string, found null"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":[],"invokeKey":"k"})",
       "invalid type for field `options`: expected an object, found array"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"a":1}},"invokeKey":"k"})",
       "invalid type for field `options.headers.a`: expected a string, found number"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"customProtocolIpcBlocked":1},"invokeKey":"k"})",
       "invalid type for field `options.customProtocolIpcBlocked`: expected a boolean, found "
       "number"},
  };
  for (const auto& [text, reason] : cases) {
    auto read = read_host_message(text);
    ASSERT_FALSE(read) << text;
    // Compares the start only, because parse errors continue with detail that the table does not
    // fix.
    EXPECT_TRUE(read.error().message.starts_with(reason))
        << text << " gave " << read.error().message;
  }
}

// The key is found without parsing the rest: whatever follows it, valid or not, is not read.
TEST(HostMessage, FindsTheKeyOrSaysWhatIsWrongUpToIt) {
  // An invokeKey inside the payload is passed over, since only the outermost object's own field
  // counts. In the array form the sixth value is the key and the 7 and 8 after it are not looked
  // at, although read_host_message refuses an array of that length.
  const std::pair<const char*, const char*> found[] = {
      {R"({"invokeKey":"k", and then anything)", "k"},
      {R"({"cmd":"c","payload":{"invokeKey":"inner"},"invokeKey":"k"})", "k"},
      {R"(["c", 1, 2, {"a": ["invokeKey"]}, {}, "k", 7, 8])", "k"},
      {R"( { "invokeKey" : "kA" } )", "kA"},
  };
  for (const auto& [text, key] : found) {
    auto read = find_message_key(text);
    ASSERT_TRUE(read) << text << ": " << read.error().message;
    EXPECT_EQ(*read, key) << text;
  }
  // Anything wrong before the key still counts. In the last row the object is level 1 and
  // {"payload": takes 11 bytes, so 127 brackets reach level 128 at byte 138 and the next one, at
  // byte 139, is too deep.
  const std::pair<std::string, const char*> refused[] = {
      {"", "parse error at line 1, column 1"},
      {R"({"cmd": x, "invokeKey":"k"})", "parse error at line 1, column 9"},
      {"\"text\"", "invalid type: expected an object or an array, found string"},
      {"7", "invalid type: expected an object or an array, found number"},
      {R"(["c", 1, 2, {}, {}])", "invalid length 5, expected an array of 6 values"},
      {R"(["c", 1, 2, {}, {}, ["k"]])",
       "invalid type for field `invokeKey`: expected a string, found array"},
      {R"({"cmd":"c"})", "missing field `invokeKey`"},
      {R"({"invokeKey":null})",
       "invalid type for field `invokeKey`: expected a string, found null"},
      {R"({"invokeKey":{"k":1}})",
       "invalid type for field `invokeKey`: expected a string, found object"},
      {R"({"payload":)" + std::string(200, '[') + "1" + std::string(200, ']') +
           R"(,"invokeKey":"k"})",
       "nesting deeper than 128 levels at byte 139"},
  };
  for (const auto& [text, reason] : refused) {
    auto read = find_message_key(text);
    ASSERT_FALSE(read) << text;
    EXPECT_TRUE(read.error().message.starts_with(reason))
        << text << " gave " << read.error().message;
  }
}

TEST(CallbackScript, CallsTheBridgeObjectWithTheJsonText) {
  // The JSON text is placed in the call unchanged, as a JavaScript expression. The apostrophe in
  // the next case needs no escape because the text brings its own double quotes.
  EXPECT_EQ(callback_script(0, "null"), "window.__tavrolindeBridge.runCallback(0, null)");
  EXPECT_EQ(callback_script(4294967295U, "\"it's\""),
            "window.__tavrolindeBridge.runCallback(4294967295, \"it's\")");
  // Here the argument is plain text, not JSON, so it is quoted and its quotes and line break are
  // escaped.
  EXPECT_EQ(console_error_script("a \"b\"\n"), R"(console.error("a \"b\"\n"))");
  // Bytes are written as unsigned numbers, so FF gives 255 and not -1. The explicit length keeps
  // the leading zero byte.
  EXPECT_EQ(bytes_as_json_array(std::string("\x00\x7F\xFF", 3)), "[0,127,255]");
  EXPECT_EQ(bytes_as_json_array(""), "[]");
}

TEST(CallbackScript, PassesLargeObjectsAndArraysThroughJsonParse) {
  // Builds a text of exactly the given size: two brackets and two quotes leave size - 4 letters.
  // With a brace the result is not valid JSON, which does not matter, since the expected outcomes
  // depend on the opening character and the length.
  const auto padded = [](char open, std::size_t size) {
    std::string text(1, open);
    text += "\"";
    text += std::string(size - 4, 'a');
    text += "\"";
    text += open == '{' ? "}" : "]";
    return text;
  };
  // The threshold itself still goes through as a literal; one character more is wrapped.
  const std::string at_threshold = padded('[', 10240);
  const std::string over_threshold = padded('[', 10241);
  ASSERT_EQ(at_threshold.size(), 10240U);
  EXPECT_EQ(callback_argument(at_threshold), at_threshold);
  EXPECT_EQ(callback_argument(over_threshold), "JSON.parse('" + over_threshold + "')");
  EXPECT_EQ(callback_argument(padded('{', 20000)), "JSON.parse('" + padded('{', 20000) + "')");
  // Far over the threshold, yet left as it is, because the wrapping applies to objects and arrays
  // and not to strings.
  const std::string big_string = "\"" + std::string(20000, 'a') + "\"";
  EXPECT_EQ(callback_argument(big_string), big_string);

  // Backslashes and single quotes are escaped; JSON.parse then sees the original text.
  std::string tricky = "[\"it's a \\\"quote\\\" \\\\ \\u0041\"," + std::string(10240, ' ') + "1]";
  std::string expected =
      "[\"it\\'s a \\\\\"quote\\\\\" \\\\\\\\ \\\\u0041\"," + std::string(10240, ' ') + "1]";
  EXPECT_EQ(callback_argument(tricky), "JSON.parse('" + expected + "')");

  // An expression over the length limit falls back to the literal.
  const std::string text = padded('{', 10300);
  // The wrapper adds 12 characters in front, JSON.parse(' and 2 behind, so the expression has
  // 10314. A limit of exactly that length is enough, and one less gives the plain text.
  EXPECT_EQ(callback_argument(text, 12 + 10300 + 2), "JSON.parse('" + text + "')");
  EXPECT_EQ(callback_argument(text, 12 + 10300 + 1), text);
}

}  // namespace
}  // namespace tavrolinde::bridge
