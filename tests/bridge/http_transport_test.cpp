/*
 * Turns requests into InvokeRequest values and command responses into HTTP responses, and compares
 * the outcome with fixed texts. A request test starts from one well-formed request, changes a
 * header or the body, and sends it through head, content type and body reading, where the first
 * failure ends the chain. Command extraction from a URL is also tested directly, including percent
 * escapes and broken UTF-8. The last test goes the other way, from a CommandResponse to status,
 * headers and body.
 */
#include "core/bridge/http_transport.hpp"

#include <gtest/gtest.h>

#include "core/base/names.hpp"

namespace tavrolinde::bridge {
namespace {

using nlohmann::json;

// Builds a fresh request on each call, so an edit made for one table row cannot leak into the
// next. It has no body, since read_whole takes the body as a separate argument.
platform::BridgeHttpRequest valid_request() {
  platform::BridgeHttpRequest request;
  request.method = "POST";
  // The command is the escaped path: %3A is a colon and %7C a vertical bar, so this reads as
  // plugin:notification|notify.
  request.url = "http://ipc.localhost/plugin%3Anotification%7Cnotify";
  request.headers = {{"Content-Type", "application/json"},
                     {"X-Tavrolinde-Key", "k"},
                     {"Origin", "https://tavrolinde.com"},
                     {"X-Tavrolinde-Callback", "1"},
                     {"X-Tavrolinde-Error", "2"}};
  return request;
}

// The reading steps in the bridge's order (head, content type, body), as one result.
Result<InvokeRequest> read_whole(const platform::BridgeHttpRequest& request,
                                 std::string body = R"({"a": 1})") {
  // A failure here returns before the body is touched. That is why a test can pass the broken body
  // "{" and still expect a header error.
  auto head = read_http_head(request);
  if (!head) return Unexpected{head.error()};
  auto form = body_form(head->content_type);
  if (!form) return Unexpected{form.error()};
  auto read = read_http_body(*form, std::move(body));
  if (!read) return Unexpected{read.error()};
  // The head step yields a request without its body; the body joins it here, and the completed
  // request is then moved out of head.
  head->request.body = std::move(*read);
  return std::move(head->request);
}

// Replaces or removes a header: the old entry is erased first, and a new one is appended at the
// end if there is a value. With nullopt the header is simply absent afterwards.
void set_header(platform::BridgeHttpRequest& request, std::string_view name,
                std::optional<std::string> value) {
  // This comparison is case-sensitive, so the name must be spelled as in valid_request. Passing
  // "origin" would leave "Origin" in place and add a second header.
  std::erase_if(request.headers, [&](const auto& header) { return header.first == name; });
  if (value) request.headers.emplace_back(std::string(name), *value);
}

TEST(BridgeHttpRequest, ReadsAWellFormedPost) {
  auto request = valid_request();
  // Header names and the media type are in unusual case to show that case does not matter. The
  // numbers sit at the edges of what is accepted: a leading plus sign, and 4294967295, the largest
  // unsigned 32-bit value.
  request.headers = {{"content-type", "Application/JSON"}, {"x-tavrolinde-key", "k"},
                     {"ORIGIN", "https://tavrolinde.com"}, {"x-tavrolinde-callback", "+7"},
                     {"X-TAVROLINDE-ERROR", "4294967295"}, {"X-Extra", "e"}};
  auto read = read_whole(request);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->command, "plugin:notification|notify");
  EXPECT_EQ(read->invoke_key, "k");
  EXPECT_EQ(read->source_url, "https://tavrolinde.com");
  EXPECT_EQ(read->callback, 7U);
  EXPECT_EQ(read->error_callback, 4294967295U);
  EXPECT_EQ(std::get<json>(read->body), (json{{"a", 1}}));
  EXPECT_EQ(read->headers.size(), 6U);  // every request header travels with the call
}

// Each row breaks one thing of an otherwise valid request; the rows also pin the order of the
// checks, since earlier rows' headers are intact when later ones fail.
TEST(BridgeHttpRequest, FailsWithTheExactTextOfTheFirstBadPart) {
  // One edit and its expected message; nullopt as value means the header is removed rather than
  // left empty.
  struct Case {
    const char* header;
    std::optional<std::string> value;
    const char* text;
  };
  // A header can fail in three ways. Absent gives "missing"; a control byte, DEL or non-ASCII byte
  // gives "must be a string"; readable text that is not a decimal 32-bit number gives "must be a
  // numeric string". So "1\n" fails as text, while " 7" and 4294967296, one above the maximum,
  // fail as numbers.
  const Case cases[] = {
      {"Content-Type", "not a media type", "unknown content type"},
      {"Content-Type", "application/", "unknown content type"},
      {"Content-Type", "application/json; charset", "unknown content type"},
      {"Content-Type", "application/json; charset=utf-8",
       "content type application/json; charset=utf-8 is not implemented"},
      {"Content-Type", "text/plain", "content type text/plain is not implemented"},
      {"X-Tavrolinde-Key", std::nullopt, "missing X-Tavrolinde-Key header"},
      {"X-Tavrolinde-Key", "k\x7F", "Bridge invoke key header value must be a string"},
      {"X-Tavrolinde-Key", "k\xC3\xA9", "Bridge invoke key header value must be a string"},
      {"Origin", std::nullopt, "missing Origin header"},
      {"Origin", "https://t\xC3\xA9st.com", "Origin header value must be a string"},
      {"Origin", "null", "Origin header is not a valid URL"},
      {"Origin", "", "Origin header is not a valid URL"},
      {"X-Tavrolinde-Callback", std::nullopt, "missing X-Tavrolinde-Callback header"},
      {"X-Tavrolinde-Callback", "1\n", "Bridge callback header value must be a string"},
      {"X-Tavrolinde-Callback", "-7", "Bridge callback header value must be a numeric string"},
      {"X-Tavrolinde-Callback", "", "Bridge callback header value must be a numeric string"},
      {"X-Tavrolinde-Callback", "4294967296",
       "Bridge callback header value must be a numeric string"},
      {"X-Tavrolinde-Callback", "7a", "Bridge callback header value must be a numeric string"},
      {"X-Tavrolinde-Callback", " 7", "Bridge callback header value must be a numeric string"},
      {"X-Tavrolinde-Callback", "+", "Bridge callback header value must be a numeric string"},
      {"X-Tavrolinde-Error", std::nullopt, "missing X-Tavrolinde-Error header"},
      {"X-Tavrolinde-Error", "\x01", "Bridge error header value must be a string"},
      {"X-Tavrolinde-Error", "0x10", "Bridge error header value must be a numeric string"},
  };
  for (const Case& c : cases) {
    auto request = valid_request();
    set_header(request, c.header, c.value);
    auto read = read_whole(request);
    // Stops the test on an unexpected success, because the next line reads the error, which exists
    // only after a failure.
    ASSERT_FALSE(read) << c.header << ": " << c.value.value_or("(absent)");
    EXPECT_EQ(read.error().message, c.text);
  }

  // Several faults at once: the earliest check wins.
  auto request = valid_request();
  // The error header, the Origin header and the body are all wrong now, and Origin is reported.
  set_header(request, "X-Tavrolinde-Error", std::nullopt);
  set_header(request, "Origin", std::nullopt);
  EXPECT_EQ(read_whole(request, "{").error().message, "missing Origin header");
  // The earlier faults are still in the request. The unparsable media type outranks the missing
  // Origin, so it must be found while the head is read, before body_form runs.
  set_header(request, "Content-Type", "a b");
  EXPECT_EQ(read_whole(request, "{").error().message, "unknown content type");
}

TEST(BridgeHttpRequest, ReadsTheBodyByContentType) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::variant<json, RawBytes> expected;
  };
  // The length is given because the first byte is zero, which would otherwise end the text at
  // once. The bytes 00 FF 7B are not JSON, so a row that tried to parse them would fail.
  const std::string bytes("\x00\xFF{", 3);
  // Without a usable content type the body stays raw. Under application/json an empty body becomes
  // an empty object, not null, while the text null stays JSON null.
  const Case cases[] = {
      {std::nullopt, bytes, RawBytes{bytes}},
      {"application/octet-stream", bytes, RawBytes{bytes}},
      {"application/json\x01", bytes, RawBytes{bytes}},  // not text: taken as bytes
      {"application/json", "", json::object()},
      {"application/json", "[1,\"x\"]", json{1, "x"}},
      {"application/json", " null ", json(nullptr)},
  };
  for (const Case& c : cases) {
    auto request = valid_request();
    set_header(request, "Content-Type", c.content_type);
    auto read = read_whole(request, c.body);
    ASSERT_TRUE(read) << c.content_type.value_or("(absent)") << ": " << read.error().message;
    // Comparing variants also compares which alternative is held, so bytes never pass for a JSON
    // string with the same content.
    EXPECT_EQ(read->body, c.expected) << c.content_type.value_or("(absent)");
  }

  auto request = valid_request();
  // The closing brace where a value should be is the seventh character, hence column 7. Only the
  // start of the message is compared, leaving the parser's further detail open.
  auto read = read_whole(request, "{\"a\": }");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message.starts_with("parse error at line 1, column 7"))
      << read.error().message;

  // Brackets 1 to 128 are within the limit; the 129th, at byte 129 counted from one, is refused.
  read = read_whole(request, std::string(200, '[') + std::string(200, ']'));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "nesting deeper than 128 levels at byte 129");
}

TEST(BridgeHttpRequest, TakesTheCommandFromThePath) {
  // The path is cut out before unescaping, so the query's %41 and the fragment vanish while %2F
  // becomes a slash inside the command. One leading slash is dropped, and broken escapes such as
  // %zz and %4 stay as written. %FF%C3 decodes to two invalid bytes and gives two replacement
  // characters.
  const std::pair<const char*, const char*> cases[] = {
      {"http://ipc.localhost/plugin%3Anotification%7Cnotify", "plugin:notification|notify"},
      {"ipc://localhost/plugin%3Anotification%7Cnotify?x=%41#frag", "plugin:notification|notify"},
      {"http://ipc.localhost/plugin:notification|notify", "plugin:notification|notify"},
      {"http://ipc.localhost/a%2Fb/c", "a/b/c"},
      {"http://ipc.localhost/%E2%9C%93%zz%4", "\xE2\x9C\x93%zz%4"},
      {"http://ipc.localhost/%FF%C3", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"http://ipc.localhost/", ""},
      {"http://ipc.localhost", ""},
      {"/relative%20path", "relative path"},
  };
  for (const auto& [url, command] : cases) EXPECT_EQ(command_from_url(url), command) << url;
}

TEST(BridgeHttpRequest, CommandHasEachBadUtf8SequenceReplacedByOneReplacementCharacter) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  // E2 82 is a correct beginning of a three-byte character, so both bytes share one replacement.
  // In E0 80 80 the first 80 may not follow E0, so E0 is replaced alone and each 80 after it
  // counts separately, three in total.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\x80", r},
      {"\xC0\xAF", r + r},                  // overlong lead bytes are never valid
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", r},                      // truncated: one replacement for the maximal subpart
      {"\xE2\x82x", r + "x"},
      {"\xF0\x9F\x98", r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // The bytes go into the URL raw, without percent escapes, so repair must also work on unescaped
  // input.
  for (const auto& [in, out] : cases) EXPECT_EQ(command_from_url("ipc://localhost/" + in), out);
}

TEST(BridgeHttpResponse, MarksResultsAndRejections) {
  struct Case {
    CommandResponse response;
    const char* content_type;
    const char* outcome;
    std::string body;
  };
  // A rejection keeps status 200 just like a result; the outcome header is what tells them apart.
  // The rejection text is sent as JSON, so "no" arrives with its quotes.
  const Case cases[] = {
      {CommandResponse::ok(nullptr), "application/json", "ok", "null"},
      {CommandResponse::ok_bytes(std::string("\x00\x01", 2)), "application/octet-stream", "ok",
       std::string("\x00\x01", 2)},
      {CommandResponse::reject_message("no"), "application/json", "error", "\"no\""},
  };
  for (const Case& c : cases) {
    auto response = command_http_response(c.response);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(*find_header(response.headers, "Content-Type"), c.content_type);
    EXPECT_EQ(*find_header(response.headers, names::outcome_header), c.outcome);
    EXPECT_EQ(*find_header(response.headers, "Access-Control-Allow-Origin"), "*");
    // Browsers hide custom response headers from cross-origin scripts unless they are listed here,
    // so a page could not read the outcome without this.
    EXPECT_EQ(*find_header(response.headers, "Access-Control-Expose-Headers"),
              names::outcome_header);
  }
}

}  // namespace
}  // namespace tavrolinde::bridge
