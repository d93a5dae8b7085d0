// The message handler seen from the page: requests in through either transport, answers out.

#include "core/bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/bridge/message_transport.hpp"
#include "harness.hpp"

namespace tavrolinde::bridge {
namespace {

using nlohmann::json;
using testing::Harness;
using testing::test_key;

// One row of the table that both transport tests walk. The single value field serves for success
// and rejection alike, so each test needs only one comparison. An empty body is sent as it is over
// HTTP but becomes an empty object in the message form.
struct Expected {
  const char* command;
  std::string body;
  bool ok;
  json value;  // the result or the rejection value
};

// Both transports must give the same answer to each row. The HTTP test also counts toasts, so a
// second row with a valid notify would break its expected total of one.
std::vector<Expected> dispatch_cases() {
  // An empty payload, an object without the key and an array all fail with this same text, whereas
  // a key that is present but null is reported as a wrong type.
  const char* missing_options =
      "invalid args `options` for command `notify`: command notify missing required key options";
  // The first row is percent-encoded to show that the command in a URL is decoded before lookup.
  // Further down, "not found" and "not allowed by ACL" are different outcomes: cancel gets past
  // the access check and has no handler, while listChannels is stopped by the check.
  return {
      {"plugin%3Anotification%7Cnotify", R"({"options": {"title": "T"}})", true, nullptr},
      {"plugin:notification|notify", "", false, missing_options},
      {"plugin:notification|notify", R"({"opts": {}})", false, missing_options},
      {"plugin:notification|notify", R"([{"title": "T"}])", false, missing_options},
      {"plugin:notification|notify", R"({"options": null})", false,
       "invalid args `options` for command `notify`: invalid type for `options`: expected an "
       "object, found null"},
      {"plugin:notification|notify", R"({"options": {"title": "T", "silent": null}})", false,
       "invalid args `options` for command `notify`: invalid type for `silent`: expected a "
       "boolean, found null"},
      {"plugin:notification|is_permission_granted", "", true, true},
      {"plugin:notification|is_permission_granted", R"({"anything": [1]})", true, true},
      {"plugin:notification|request_permission", "", true, "granted"},
      {"plugin:notification|cancel", "", false, "Command cancel not found"},
      {"plugin:notification|get_active", "", false, "Command get_active not found"},
      // Table keys match as exact bytes.
      {"plugin:notification|show|extra", "", false,
       "Command plugin:notification|show|extra not allowed by ACL"},
      {"plugin:notification|Notify", "", false,
       "Command plugin:notification|Notify not allowed by ACL"},
      {"plugin:notification|listChannels", "", false,
       "Command plugin:notification|listChannels not allowed by ACL"},
      {"plugin:notification", "", false, "Command plugin:notification not allowed by ACL"},
      {"plugin:window|is_maximized", "", false,
       "Command plugin:window|is_maximized not allowed by ACL"},
      {"plugin:event|listen", "", false, "Command plugin:event|listen not allowed by ACL"},
      {"Plugin:notification|notify", "", false, "Command Plugin:notification|notify not found"},
      {"", "", false, "Command  not found"},
      {"plugin:channel|fetch", "", false, "missing channel id header"},
      {"plugin:channel|other", "", false, "Command plugin:channel|other not allowed by ACL"},
  };
}

// A rejected command still has status 200; only the outcome header tells a result from a
// rejection.
TEST(BridgeHttp, AnswersEachCommandWithItsResultOrRejection) {
  Harness harness;
  for (const Expected& c : dispatch_cases()) {
    auto outcome = harness.http(harness.post(c.command, c.body));
    // Fatal, because the next line dereferences the response.
    ASSERT_TRUE(outcome.response) << c.command;
    const auto& response = *outcome.response;
    EXPECT_EQ(response.status, 200) << c.command;
    EXPECT_EQ(outcome.header(names::outcome_header), c.ok ? "ok" : "error") << c.command;
    EXPECT_EQ(outcome.header("content-type"), "application/json") << c.command;
    EXPECT_EQ(testing::body_json(outcome), c.value) << c.command << " " << c.body;
    EXPECT_EQ(outcome.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(outcome.header("Access-Control-Expose-Headers"), std::string(names::outcome_header));
  }
  // Toasts are shown on a thread of their own, so an answered notify may not have reached the
  // presenter yet.
  harness.wait_idle();
  const auto shown = harness.presenter->shown();
  ASSERT_EQ(shown.size(), 1U);  // only the one valid notify
  EXPECT_EQ(shown[0].title, "T");
}

// The web view keeps every script it was given, so the expected total grows by one per case.
// Waiting for each answer before sending the next call is what makes scripts.back() belong to the
// current case.
TEST(BridgeMessage, AnswersEachCommandThroughOneCallbackScript) {
  Harness harness;
  const std::string source = harness.origin() + "/board";
  std::size_t expected_scripts = 0;
  for (const Expected& c : dispatch_cases()) {
    // The payload field has to hold some JSON value, so a row with no body is sent as an empty
    // object.
    json payload = c.body.empty() ? json::object() : json::parse(c.body);
    // The message form carries the command as the page wrote it, not percent-encoded.
    std::string command = c.command;
    if (command.starts_with("plugin%3A")) command = "plugin:notification|notify";
    harness.bridge->handle_message(harness.message(command, payload), source, harness.webview);
    // The wait gives up after its time limit and returns what it has, so the size must be checked
    // before the last element is used.
    auto scripts = harness.webview->wait_for_scripts(++expected_scripts);
    ASSERT_EQ(scripts.size(), expected_scripts) << c.command;
    // 11 and 22 are the default callback and error ids of Harness::message(); the id that is
    // called tells success from rejection.
    EXPECT_EQ(scripts.back(), callback_script(c.ok ? 11 : 22, c.value.dump())) << c.command;
  }
}

TEST(BridgeHttp, RejectsByOriginAndWindow) {
  Harness harness;
  const std::string host = harness.context->config.service_host;
  // The host has to match as a whole: an added subdomain other than www is refused, and so is a
  // longer name that merely starts with the host. Spelling out port 443 changes nothing for https,
  // while plain http to the same host is refused.
  const std::pair<std::string, bool> origins[] = {
      {"https://" + host, true},
      {"https://" + host + ":443", true},
      {"https://www." + host, true},
      {"http://" + host, false},
      {"http://www." + host, false},
      {"https://app." + host, false},
      {"https://evil.example", false},
      {"http://shellapp.localhost", true},
      {"https://" + host + ".evil.example", false},
  };
  for (const auto& [origin, granted] : origins) {
    auto request = harness.post("plugin:notification|is_permission_granted");
    // The header is changed in place because post() has already written one; appending would leave
    // two Origin headers in the request.
    for (auto& [name, value] : request.headers) {
      if (name == "Origin") value = origin;
    }
    auto outcome = harness.http(std::move(request));
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(testing::body_json(outcome),
              granted
                  ? json(true)
                  : json("Command plugin:notification|is_permission_granted not allowed by ACL"))
        << origin;
  }
  // From a page on another host, unprefixed commands are checked too; the channel fetch is not.
  auto remote = harness.post("Plugin:notification|notify");
  auto fetch = harness.post("plugin:channel|fetch");
  for (auto* request : {&remote, &fetch}) {
    for (auto& [name, value] : request->headers) {
      if (name == "Origin") value = "https://evil.example";
    }
  }
  // A well-formed id takes the fetch past header parsing, so "data not found" below proves that
  // the access check did not stop it.
  fetch.headers.emplace_back("x-tavrolinde-channel", "7");
  // From the service's own origin the same command is answered "not found", as in
  // dispatch_cases(); here the refusal comes from the access check instead.
  EXPECT_EQ(testing::body_json(harness.http(std::move(remote))),
            "Command Plugin:notification|notify not allowed by ACL");
  EXPECT_EQ(testing::body_json(harness.http(std::move(fetch))), "data not found");

  // The web view label is the usual one and only the window label differs, which is enough to lose
  // a command that the main window may call.
  auto other_window = std::make_shared<testing::RecordingWebView>("main", "settings");
  EXPECT_EQ(testing::body_json(
                harness.http(harness.post("plugin:notification|request_permission"), other_window)),
            "Command plugin:notification|request_permission not allowed by ACL");
}

TEST(BridgeHttp, ChannelFetchReadsItsHeader) {
  Harness harness;
  // The id must fit an unsigned 32-bit number: 4294967295 is accepted, even with a plus sign, and
  // 4294967296 is one too many. Malformed values get the same text as an absent header.
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "missing channel id header"},
      {"", "missing channel id header"},
      {"7a", "missing channel id header"},
      {"4294967296", "missing channel id header"},
      {"-1", "missing channel id header"},
      {"\x01", "missing channel id header"},
      {"7", "data not found"},
      {"+4294967295", "data not found"},
  };
  for (const auto& [value, text] : cases) {
    auto request = harness.post("plugin:channel|fetch");
    // An empty optional leaves the header out, which is a different case from sending it empty.
    // The capitals show that the header name is matched without regard to case.
    if (value) request.headers.emplace_back("X-TAVROLINDE-CHANNEL", *value);
    EXPECT_EQ(testing::body_json(harness.http(std::move(request))), text) << value.value_or("-");
  }
}

// The default body has no options, yet the answer names the plugin: the plugin is looked up before
// arguments are bound.
TEST(BridgeHttp, ReportsAMissingPlugin) {
  Harness harness(/*with_notification_plugin=*/false);
  EXPECT_EQ(testing::body_json(harness.http(harness.post("plugin:notification|notify"))),
            "plugin notification not found");
}

TEST(BridgeHttp, BindsArgumentsFromABytesPayloadAsAFailure) {
  Harness harness;
  // The explicit length is needed because the first byte is zero; built from the pointer alone,
  // the string would be empty.
  auto request = harness.post("plugin:notification|notify", std::string("\x00\xFF", 2));
  // Relies on post() putting Content-Type first in its header list.
  request.headers.erase(request.headers.begin());  // no Content-Type: raw bytes
  EXPECT_EQ(testing::body_json(harness.http(std::move(request))),
            "invalid args `options` for command `notify`: command notify expected a value for "
            "key options but the IPC call used a bytes payload");
}

// Sends three calls with a bad key: one request, one message with another key and one message with
// an empty key.
TEST(BridgeWrongKey, NoCommandRunsAndTheKeyIsNotWritten) {
  Harness harness;
  const std::string wrong_key = "AAAAAAAAAAAAAAAAAAAA";
  ::testing::internal::CaptureStderr();
  auto request = harness.post("plugin:notification|notify", R"({"options": {}})");
  for (auto& [name, value] : request.headers) {
    if (name == names::invoke_key_header) value = wrong_key;
  }
  auto outcome = harness.http(std::move(request));
  harness.bridge->handle_message(
      harness.message("plugin:notification|notify", {{"options", json::object()}}, wrong_key),
      harness.origin() + "/board", harness.webview);
  harness.bridge->handle_message(
      harness.message("plugin:notification|is_permission_granted", json::object(), ""),
      harness.origin() + "/board", harness.webview);
  // Standard error stays captured until all work is done, so that output from a worker would be
  // caught as well.
  harness.wait_idle();
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();

  // The custom scheme answers with the one fixed refusal; a message gets nothing back.
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->status, 403);
  EXPECT_EQ(outcome.response->body, "request refused");
  // Without this header the refusal cannot be taken for the answer of a command.
  EXPECT_EQ(outcome.header(names::outcome_header), std::nullopt);
  EXPECT_TRUE(harness.webview->scripts().empty());
  EXPECT_TRUE(harness.presenter->shown().empty());
  // Three in a row: the first is written, the others wait for the next line (rate-limited).
  EXPECT_EQ(diagnostics, "Bridge: ignored a request with a wrong invoke key\n");
  // The check above is not fatal, so these two still run and name the leaked key if the wording of
  // the line differs.
  EXPECT_EQ(diagnostics.find(test_key), std::string::npos);
  EXPECT_EQ(diagnostics.find(wrong_key), std::string::npos);
}

// With room for one waiting toast, the first call occupies the presenter, the second fills the
// queue and the third is refused.
TEST(BridgeNotify, AnswersAToastTheQueueHasNoRoomForWithTheReason) {
  // Kept as the derived type because the harness stores it as a RecordingPresenter, which has no
  // open() or wait_entered().
  auto presenter = std::make_shared<testing::GatedPresenter>();
  Harness harness(true, presenter, {.capacity = 1, .exit_wait = std::chrono::seconds(30)});
  const auto notify = [&](std::string_view title) {
    return harness.http(
        harness.post("plugin:notification|notify", json{{"options", {{"title", title}}}}.dump()));
  };
  EXPECT_EQ(testing::body_json(notify("shown")), nullptr);
  // Without this wait the first toast could still be sitting in the only queue slot, and the
  // second call would be refused instead of the third.
  ASSERT_TRUE(presenter->wait_entered(1));  // the toast thread is stuck in the presenter
  EXPECT_EQ(testing::body_json(notify("waits")), nullptr);

  auto refused = notify("refused");
  EXPECT_EQ(refused.header(names::outcome_header), "error");
  EXPECT_EQ(testing::body_json(refused),
            "notification dropped: too many notifications are waiting to be shown (at most 1)");

  // Must come before wait_idle(), which waits for the toasts that the closed gate is holding back.
  presenter->open();
  harness.wait_idle();
  const auto shown = presenter->shown();
  // The refused toast never reaches the presenter, not even after the gate opens.
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_EQ(shown[1].title, "waits");
}

TEST(BridgeHttp, AnswersPreflightWrongMethodAndGoneWebView) {
  Harness harness;
  auto preflight = harness.post("plugin:notification|notify");
  preflight.method = "OPTIONS";
  // A preflight carries no invoke key, so it has to be answered before any header is checked.
  preflight.headers.clear();
  auto outcome = harness.http(std::move(preflight));
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->status, 200);
  EXPECT_EQ(outcome.response->body, "");
  EXPECT_EQ(outcome.header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(outcome.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(outcome.header("Access-Control-Expose-Headers"), std::string(names::outcome_header));

  // Methods are compared by exact case, so "post" is refused too. An empty method with no read
  // failure counts as a wrong method, unlike the unreadable request further down.
  for (const char* method : {"GET", "PUT", "post", "DELETE", ""}) {
    auto request = harness.post("plugin:notification|notify");
    request.method = method;
    outcome = harness.http(std::move(request));
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->status, 405) << method;
    EXPECT_EQ(outcome.response->body, "only POST and OPTIONS are allowed");
    EXPECT_EQ(outcome.header("Content-Type"), "text/plain");
    EXPECT_EQ(outcome.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(outcome.header("Access-Control-Expose-Headers"), std::string(names::outcome_header));
    EXPECT_EQ(outcome.header(names::outcome_header), std::nullopt);
  }

  auto gone = std::make_shared<testing::RecordingWebView>("main", "main");
  // The request itself is valid, so the 500 below comes from the web view alone.
  gone->destroy();
  outcome = harness.http(harness.post("plugin:notification|notify"), gone);
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->status, 500);
  EXPECT_EQ(outcome.response->body, "failed to acquire webview reference");
  EXPECT_EQ(outcome.header("Content-Type"), "text/plain");
  EXPECT_EQ(outcome.header("Access-Control-Allow-Origin"), "*");

  // A request the web view could not hand over in whole is answered with the failure, in the
  // same form, so the page sees the text rather than a network error.
  // A backend that could not even read the method leaves it empty and reports why.
  platform::BridgeHttpRequest unreadable;
  // The method stays empty here, which alone would give 405; the 500 shows that a read failure is
  // looked at first.
  unreadable.read_failure = "cannot read the request method";
  outcome = harness.http(std::move(unreadable));
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->status, 500);
  EXPECT_EQ(outcome.response->body, "cannot read the request method");
  EXPECT_EQ(outcome.header("Content-Type"), "text/plain");
  EXPECT_EQ(outcome.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(outcome.header("Access-Control-Expose-Headers"), std::string(names::outcome_header));
}

// A missing key header is a malformed request, answered with 500 and the header's name, while a
// wrong key gets the fixed 403.
TEST(BridgeHttp, ChecksHeadersBeforeTheKey) {
  Harness harness;
  auto request = harness.post("plugin:notification|notify");
  std::erase_if(request.headers, [](const auto& h) { return h.first == names::invoke_key_header; });
  auto outcome = harness.http(std::move(request));
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->status, 500);
  EXPECT_EQ(outcome.response->body, "missing X-Tavrolinde-Key header");
  EXPECT_EQ(outcome.header(names::outcome_header), std::nullopt);
}

TEST(BridgeMessage, ReportsUnreadableMessagesOnTheConsole) {
  Harness harness;
  const std::string source = harness.origin() + "/board";
  // Starts from a valid message and spoils one field, so the callback type is the only thing that
  // can be at fault.
  json string_callback = json::parse(harness.message("plugin:notification|notify", json::object()));
  string_callback["callback"] = "11";
  harness.bridge->handle_message(string_callback.dump(), source, harness.webview);
  harness.bridge->handle_message("{not json", source, harness.webview);
  auto scripts = harness.webview->wait_for_scripts(2);
  ASSERT_EQ(scripts.size(), 2U);
  // The error id in this message is still a valid 22, but the report goes to the console and not
  // to that callback.
  EXPECT_EQ(scripts[0],
            R"(console.error("invalid type for field `callback`: expected an unsigned 32-bit )"
            R"(integer, found string"))");
  // Only the start is compared, since the rest of the text is the JSON library's own wording.
  EXPECT_TRUE(scripts[1].starts_with("console.error(\"parse error at line 1, column 3"))
      << scripts[1];
  harness.wait_idle();
  EXPECT_TRUE(harness.presenter->shown().empty());
}

TEST(BridgeMessage, AcceptsTheArrayFormAndDropsMessagesForAGoneWebView) {
  Harness harness;
  const std::string source = harness.origin() + "/board";
  // The array form goes by position: command, callback id, error id, payload, options, invoke key.
  // The braces make a JSON array because the elements are not all name and value pairs.
  json array = {"plugin:notification|request_permission", 5, 6, json::object(), nullptr, test_key};
  harness.bridge->handle_message(array.dump(), source, harness.webview);
  EXPECT_EQ(harness.webview->wait_for_scripts(1),
            std::vector<std::string>{callback_script(5, "\"granted\"")});

  auto gone = std::make_shared<testing::RecordingWebView>("main", "main");
  gone->destroy();
  harness.bridge->handle_message("{not json", source, gone);
  harness.bridge->handle_message(array.dump(), source, gone);
  // RecordingWebView records scripts even after destroy(), so an empty list shows that the bridge
  // itself held back both the console report and the answer.
  EXPECT_TRUE(gone->scripts().empty());
}

TEST(BridgeMessage, SkipsTheAnswerWhenTheWebViewGoesAwayDuringAnAsyncCommand) {
  Harness harness;
  // Hold the worker pool so the notify command is still queued when the web view goes.
  std::mutex gate;
  // Locked before the blockers are posted, so that each worker picking one up stops at the gate.
  std::unique_lock closed(gate);
  // Two blockers hold at most two workers; a pool with a third free worker could run notify before
  // destroy() below.
  harness.assembly->command_workers()->post([&gate] { std::lock_guard wait(gate); });
  harness.assembly->command_workers()->post([&gate] { std::lock_guard wait(gate); });
  auto target = std::make_shared<testing::RecordingWebView>("main", "main");
  harness.bridge->handle_message(
      harness.message("plugin:notification|notify", {{"options", {{"title", "late"}}}}),
      harness.origin() + "/board", target);
  // The call is accepted while the view is alive, and the view goes before the command runs.
  // Opening the gate first would let the answer through.
  target->destroy();
  closed.unlock();
  harness.wait_idle();
  EXPECT_TRUE(target->scripts().empty());
  EXPECT_EQ(harness.presenter->shown().size(), 1U);  // the command itself still ran
}

// A page that fires many calls at once gets every one of them answered exactly once, over both
// transports, with commands that finish inline and on workers mixed.
TEST(BridgeLoad, TenThousandRequestsGetTenThousandAnswers) {
  Harness harness;
  constexpr int count = 10000;
  // Each command takes every fourth request, so notify is sent 2500 times over each transport.
  const char* commands[] = {"plugin:notification|is_permission_granted",
                            "plugin:notification|notify", "plugin:notification|cancel",
                            "plugin:window|close"};
  std::atomic<int> answered = 0;
  // A toast the toast thread had no room for is answered with the refusal, never lost.
  std::atomic<int> refused_toasts = 0;
  const std::string refusal = "notification dropped";
  // Atomics can be neither copied nor moved, so the vector is built at its full size. Answers may
  // arrive on several threads at once.
  std::vector<std::atomic<int>> per_request(count);
  for (int i = 0; i < count; ++i) {
    auto request = harness.post(commands[i % 4], R"({"options": {"title": "n"}})");
    // The responder refers to locals declared after the harness, which are destroyed before it, so
    // wait_idle() has to run before the test can leave.
    harness.bridge->handle_http(
        std::move(request),
        [&, i](platform::BridgeHttpResponse response) {
          if (response.body.find(refusal) != std::string::npos) ++refused_toasts;
          ++per_request[static_cast<std::size_t>(i)];
          ++answered;
        },
        harness.webview);
  }
  const std::string source = harness.origin() + "/board";
  for (int i = 0; i < count; ++i) {
    // Each request gets its own pair of ids: request 3 uses 6 for its result and 7 for its
    // rejection.
    harness.bridge->handle_message(
        harness.message(commands[i % 4], {{"options", {{"title", "n"}}}}, test_key,
                        static_cast<std::uint32_t>(2 * i), static_cast<std::uint32_t>(2 * i + 1)),
        source, harness.webview);
  }
  harness.wait_idle();
  EXPECT_EQ(answered.load(), count);
  for (int i = 0; i < count; ++i) ASSERT_EQ(per_request[static_cast<std::size_t>(i)], 1) << i;
  const auto scripts = harness.webview->wait_for_scripts(count);
  // The wait returns once enough scripts are there, so the exact comparison also catches surplus
  // answers.
  ASSERT_EQ(scripts.size(), static_cast<std::size_t>(count));
  // Every id answered once: callback ids are even, error ids odd, one per request.
  std::vector<int> seen(count);
  for (const std::string& script : scripts) {
    // The id is the number between the first parenthesis and the first comma of the script.
    const auto open = script.find('(') + 1;
    const auto id = std::stoul(script.substr(open, script.find(',') - open));
    // Integer division maps both ids of a pair to their request: 6 and 7 both give 3.
    ++seen[id / 2];
    if (script.find(refusal) != std::string::npos) ++refused_toasts;
  }
  for (int i = 0; i < count; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << i;
  // Two transports with 10000 requests each, a quarter of them notify, make 5000 toasts. How many
  // are refused depends on timing, but shown and refused together must come to that number.
  EXPECT_EQ(harness.presenter->shown().size() + static_cast<std::size_t>(refused_toasts.load()),
            2U * count / 4);
}

}  // namespace
}  // namespace tavrolinde::bridge
