// Trust before work: a request with a wrong invoke key is refused before anything of its body
// or message is read, and what a keyed caller may send is bounded.

#include <gtest/gtest.h>

#include "allocation_counter.hpp"
#include "core/bridge/bridge.hpp"
#include "core/bridge/http_transport.hpp"
#include "core/bridge/message_transport.hpp"
#include "harness.hpp"

namespace tavrolinde::bridge {
namespace {

using nlohmann::json;
using testing::Harness;
using testing::test_key;
using Outcome = platform::BridgeBodyRead::Outcome;

// A body that records whether, and with which limit, the bridge asked for it, and then gives
// what it was told to.
struct WatchedBody final : platform::BridgeRequestBody {
  struct Record {
    int reads = 0;
    std::size_t limit = 0;
  };
  WatchedBody(std::shared_ptr<Record> record_to_fill, platform::BridgeBodyRead to_give)
      : record(std::move(record_to_fill)), result(std::move(to_give)) {}
  void read(std::size_t limit, Done done) override {
    ++record->reads;
    record->limit = limit;
    done(std::move(result));
  }
  std::shared_ptr<Record> record;
  platform::BridgeBodyRead result;
};

platform::BridgeHttpRequest with_key(platform::BridgeHttpRequest request, std::string key) {
  for (auto& [name, value] : request.headers) {
    if (name == names::invoke_key_header) value = key;
  }
  return request;
}

TEST(BridgeTrust, AWrongKeyRequestIsRefusedAndItsBodyNeverRead) {
  Harness harness;
  const std::string key(test_key);
  std::string last_changed = key;
  last_changed.back() = last_changed.back() == 'A' ? 'B' : 'A';
  const std::string wrong_keys[] = {"", "AAAAAAAAAAAAAAAAAAAA", last_changed, key.substr(0, 19),
                                    key + "x"};
  ::testing::internal::CaptureStderr();
  for (const std::string& wrong : wrong_keys) {
    auto record = std::make_shared<WatchedBody::Record>();
    auto request = with_key(harness.post("plugin:notification|notify"), wrong);
    request.body = std::make_unique<WatchedBody>(
        record, platform::BridgeBodyRead{Outcome::complete, R"({"options":{"title":"x"}})"});
    auto outcome = harness.http(std::move(request));
    EXPECT_EQ(record->reads, 0) << wrong;
    ASSERT_TRUE(outcome.response) << wrong;
    // The same answer for every wrong key: it tells nothing about the right one.
    EXPECT_EQ(outcome.response->status, 403) << wrong;
    EXPECT_EQ(outcome.response->body, "request refused") << wrong;
    EXPECT_EQ(outcome.header("Content-Type"), "text/plain");
    EXPECT_EQ(outcome.header(names::outcome_header), std::nullopt);
    EXPECT_EQ(outcome.header("Access-Control-Allow-Origin"), std::nullopt);
  }
  // A body of a type the bridge does not read is refused for its key alone, too.
  auto record = std::make_shared<WatchedBody::Record>();
  auto request = with_key(harness.post("plugin:notification|notify"), "wrong");
  request.headers.front().second = "text/html";
  request.body = std::make_unique<WatchedBody>(record, platform::BridgeBodyRead{});
  EXPECT_EQ(harness.http(std::move(request)).response->status, 403);
  EXPECT_EQ(record->reads, 0);
  (void)::testing::internal::GetCapturedStderr();

  harness.wait_idle();
  EXPECT_TRUE(harness.presenter->shown().empty());
}

// Under WebView2 calls travel as host messages only; the bridge address is still intercepted,
// and whatever arrives there (page code fetching it by hand, with or without the key) gets the
// one refusal at once, nothing of it read. Host messages are served as before.
TEST(BridgeTrust, WhereCallsAreHostMessagesEveryRequestIsRefusedUnread) {
  Harness harness(true, nullptr, {}, webview2_script_platform());
  const auto keyed = [&] { return harness.post("plugin:notification|notify"); };
  const auto with_method = [&](std::string method) {
    auto request = keyed();
    request.method = std::move(method);
    return request;
  };
  const auto unreadable = [&] {
    auto request = keyed();
    request.read_failure = "cannot read the request headers";
    return request;
  };
  const auto bodiless = [&] {
    auto request = keyed();
    request.body = nullptr;
    return request;
  };
  struct Case {
    std::string name;
    platform::BridgeHttpRequest request;
  };
  Case cases[] = {{"keyed notify", keyed()},
                  {"wrong key", with_key(keyed(), "AAAAAAAAAAAAAAAAAAAA")},
                  {"preflight", with_method("OPTIONS")},
                  {"GET", with_method("GET")},
                  {"unreadable head", unreadable()},
                  {"no body", bodiless()}};
  for (Case& c : cases) {
    auto record = std::make_shared<WatchedBody::Record>();
    if (c.request.body) {
      c.request.body = std::make_unique<WatchedBody>(
          record, platform::BridgeBodyRead{Outcome::complete, R"({"options":{"title":"x"}})"});
    }
    auto outcome = harness.http(std::move(c.request), harness.webview);
    EXPECT_EQ(record->reads, 0) << c.name;
    ASSERT_TRUE(outcome.response) << c.name;
    EXPECT_EQ(outcome.response->status, 403) << c.name;
    EXPECT_EQ(outcome.response->body, "request refused") << c.name;
    EXPECT_EQ(outcome.header("Access-Control-Allow-Origin"), std::nullopt) << c.name;
  }
  harness.wait_idle();
  EXPECT_TRUE(harness.presenter->shown().empty());

  harness.bridge->handle_message(
      harness.message("plugin:notification|notify", {{"options", {{"title", "T"}}}}),
      harness.origin() + "/board", harness.webview);
  EXPECT_EQ(harness.webview->wait_for_scripts(1),
            std::vector<std::string>{callback_script(11, "null")});
}

// Every call the page scripts send carries a body; a request without one is a failure, not a
// call without arguments.
TEST(BridgeTrust, AKeyedRequestWithoutABodyIsAFailureNotAnEmptyCall) {
  Harness harness;
  auto request = harness.post("plugin:notification|is_permission_granted");
  request.body = nullptr;
  auto outcome = harness.http(std::move(request), harness.webview);
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->status, 500);
  EXPECT_EQ(outcome.response->body, "the request carried no body");
}

TEST(BridgeTrust, AKeyedBodyIsReadUpToTheLimitAndALargerOneRefusedWithTheReason) {
  Harness harness;
  const std::string too_large = "the request is larger than 1 MiB";
  struct Case {
    platform::BridgeBodyRead read;
    int status;
    std::string body;
  };
  // A notify body of exactly the limit: the title padded with spaces after the JSON.
  std::string largest = R"({"options":{"title":"T"}})";
  largest.resize(max_request_bytes, ' ');
  const Case cases[] = {
      {{Outcome::complete, R"({"options":{"title":"T"}})"}, 200, "null"},
      {{Outcome::too_large, ""}, 500, too_large},
      {{Outcome::unreadable, "the request body could not be read: reset"},
       500,
       "the request body could not be read: reset"},
      {{Outcome::complete, "{"},
       500,
       "parse error at line 1, column 2: syntax error while "
       "parsing object key - unexpected end of input; expected "
       "string literal"},
  };
  for (const Case& c : cases) {
    auto record = std::make_shared<WatchedBody::Record>();
    auto request = harness.post("plugin:notification|notify");
    request.body = std::make_unique<WatchedBody>(record, c.read);
    auto outcome = harness.http(std::move(request));
    EXPECT_EQ(record->reads, 1);
    EXPECT_EQ(record->limit, max_request_bytes);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->status, c.status) << c.body;
    EXPECT_EQ(outcome.response->body, c.body);
  }
  // The in-memory body keeps to the limit it is given.
  auto at_limit = harness.http(harness.post("plugin:notification|notify", largest));
  EXPECT_EQ(at_limit.response->status, 200);
  auto over = harness.http(harness.post("plugin:notification|notify", largest + " "));
  EXPECT_EQ(over.response->status, 500);
  EXPECT_EQ(over.response->body, too_large);

  // A host message over the limit is refused before its key is looked for.
  const std::string source = harness.origin() + "/board";
  std::string message = harness.message("plugin:notification|request_permission", json::object());
  message.insert(message.size() - 1, max_request_bytes - message.size() + 1, ' ');
  harness.bridge->handle_message(message, source, harness.webview);
  EXPECT_EQ(harness.webview->wait_for_scripts(1),
            std::vector<std::string>{console_error_script(too_large)});
}

TEST(BridgeTrust, AWrongKeyMessageIsDroppedBeforeTheRestOfItIsParsed) {
  Harness harness;
  const std::string source = harness.origin() + "/board";
  // The key first, as the page's sender writes it, and then text that is not JSON at all: with
  // the wrong key nothing after it is read, so not even the syntax error is reported.
  const std::string rest = R"(,"cmd":"plugin:notification|notify", this is not JSON)";
  ::testing::internal::CaptureStderr();
  harness.bridge->handle_message(R"({"invokeKey":"AAAAAAAAAAAAAAAAAAAA")" + rest, source,
                                 harness.webview);
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(harness.webview->scripts().empty());
  EXPECT_EQ(diagnostics, "Bridge: ignored a request with a wrong invoke key\n");

  harness.bridge->handle_message(R"({"invokeKey":")" + std::string(test_key) + "\"" + rest, source,
                                 harness.webview);
  auto scripts = harness.webview->wait_for_scripts(1);
  ASSERT_EQ(scripts.size(), 1U);
  EXPECT_TRUE(scripts[0].starts_with("console.error(\"parse error at line 1, column "))
      << scripts[0];

  // With the key last, the whole message is read up to it, but nothing is built from it: a
  // payload of 50,000 objects costs a handful of allocations with the wrong key, and at least
  // one per object when the key is right and the message is parsed.
  json many = json::array();
  for (int i = 0; i < 50000; ++i) many.push_back({{"a", i}});
  const auto key_last = [&many](std::string_view command, std::string_view key) {
    std::string text =
        json{{"cmd", command}, {"callback", 11}, {"error", 22}, {"payload", {{"options", many}}}}
            .dump();
    text.pop_back();
    return text + R"(,"invokeKey":")" + std::string(key) + "\"}";
  };
  const std::string wrong = key_last("plugin:notification|notify", "AAAAAAAAAAAAAAAAAAAA");
  const std::string right = key_last("plugin:notification|is_permission_granted", test_key);

  ::testing::internal::CaptureStderr();
  const std::size_t before_wrong = testing::allocations_so_far();
  harness.bridge->handle_message(wrong, source, harness.webview);
  const std::size_t for_wrong = testing::allocations_so_far() - before_wrong;
  (void)::testing::internal::GetCapturedStderr();
  const std::size_t before_right = testing::allocations_so_far();
  harness.bridge->handle_message(right, source, harness.webview);
  const std::size_t for_right = testing::allocations_so_far() - before_right;

  EXPECT_LT(for_wrong, 64U);
  EXPECT_GT(for_right, 50000U);
  EXPECT_EQ(harness.webview->wait_for_scripts(2).back(), callback_script(11, "true"));
  harness.wait_idle();
  EXPECT_TRUE(harness.presenter->shown().empty());
}

}  // namespace
}  // namespace tavrolinde::bridge
