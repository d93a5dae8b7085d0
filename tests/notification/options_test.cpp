/*
 * Checks how JSON becomes `NotificationOptions`, or else an error whose message names the
 * offending key. Accepted input goes through `read_ok`, which hands the options back for a closer
 * look; refused input goes straight to `read_notification_options`, and part of its message is
 * compared. Between them the tests mark where tolerance ends: null means absent for some keys and
 * is an error for others, and unknown keys are skipped at the top level but refused as the kind of
 * schedule. Date-times are also tested on their own, through `is_iso8601_date_time`.
 */
#include "core/notification/options.hpp"

#include <gtest/gtest.h>

namespace tavrolinde::notification {
namespace {

using nlohmann::json;

// A refusal is recorded without ending the test, and default options come back so that the caller
// can go on. The error is read only when there is one. The text itself must be valid JSON, since
// `json::parse` throws otherwise.
NotificationOptions read_ok(const char* text) {
  auto options = read_notification_options(json::parse(text));
  EXPECT_TRUE(options) << text << ": " << (options ? "" : options.error().message);
  return options ? *options : NotificationOptions{};
}

TEST(NotificationOptions, ReadsTheEffectiveFieldsAndTreatsNullAsAbsent) {
  // -2147483648 is the lowest id that fits; one less is among the refused cases below.
  auto full = read_ok(R"({"title": "T", "body": "B", "sound": "Default", "id": -2147483648})");
  EXPECT_EQ(full.title, "T");
  EXPECT_EQ(full.body, "B");
  EXPECT_EQ(full.sound, "Default");
  EXPECT_EQ(full.id, INT32_MIN);

  // Null stands for absent only with the keys listed here. `silent`, `inboxLines`, `extra` and
  // `id` refuse it, as the test of wrong shapes shows.
  auto nulls = read_ok(R"({"title": null, "body": null, "sound": null, "channelId": null,
      "largeBody": null, "summary": null, "actionTypeId": null, "group": null, "icon": null,
      "largeIcon": null, "iconColor": null, "schedule": null})");
  EXPECT_FALSE(nulls.title || nulls.body || nulls.sound || nulls.channel_id || nulls.icon);
  EXPECT_FALSE(nulls.schedule);

  // Keys of the web's own notification options are not ours and are skipped.
  auto foreign = read_ok(R"({"tag": 5, "data": {"x": 1}, "image": false,
      "requireInteraction": "yes", "Title": 3})");
  // Keys are case-sensitive: `Title` is a foreign key, so its number is neither taken as the title
  // nor reported as a wrong type.
  EXPECT_FALSE(foreign.title);
}

TEST(NotificationOptions, AcceptsEveryListedKeyInItsShape) {
  // Unlike a wrong type, an unknown member inside an attachment, here `extra`, does no harm. The
  // null deep inside the top-level `extra` is accepted too, although null for `extra` itself is
  // not.
  auto all = read_ok(R"({
      "id": 2147483647, "channelId": "c", "title": "t", "body": "b", "largeBody": "l",
      "summary": "s", "actionTypeId": "a", "group": "g", "groupSummary": true, "sound": "IM",
      "inboxLines": ["one", "two"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
      "attachments": [{"id": "a1", "url": "https://example.com/a.png", "extra": 1}],
      "extra": {"nested": [1, {"deep": null}]}, "ongoing": true, "autoCancel": false,
      "silent": true, "schedule": {"every": {"interval": "twoWeeks", "count": 3}}})");
  EXPECT_EQ(all.inbox_lines, (std::vector<std::string>{"one", "two"}));
  // Must stop the test on a mismatch, because the next check indexes the first attachment.
  ASSERT_EQ(all.attachments.size(), 1U);
  EXPECT_EQ(all.attachments[0].url, "https://example.com/a.png");
  EXPECT_TRUE(all.group_summary && all.ongoing && all.silent && !all.auto_cancel);
  ASSERT_TRUE(all.schedule);
  // `std::get` throws if the schedule was read as one of the other kinds, so this checks the
  // chosen alternative as well as the count.
  EXPECT_EQ(std::get<ScheduleEvery>(*all.schedule).count, 3);

  // The loosest forms still accepted: a date with a fraction or without seconds, an `interval`
  // that sets no field or has a null one, and an `every` with a count of 0.
  const char* schedules[] = {
      R"({"schedule": {"at": {"date": "2025-02-28T23:59:59.999Z"}}})",
      R"({"schedule": {"at": {"date": "2024-02-29T10:00+01:00", "repeating": true,
                              "allowWhileIdle": true}}})",
      R"({"schedule": {"interval": {"interval": {}, "allowWhileIdle": false}}})",
      R"({"schedule": {"interval": {"interval": {"year": 1, "month": null, "weekday": 7,
                                                  "second": 30}}}})",
      R"({"schedule": {"every": {"interval": "second", "count": 0, "allowWhileIdle": true}}})",
  };
  for (const char* text : schedules) EXPECT_TRUE(read_ok(text).schedule) << text;
}

TEST(NotificationOptions, RefusesWrongShapesNamingTheKey) {
  // Each second string is a part of the message, so a row may stop early: the two bad URLs end at
  // the colon, before the reason. A number of the wrong kind and one out of range differ: 1.5 is
  // an invalid type for `id`, while 2147483648, one above the 32-bit maximum, is an invalid value.
  // No schedule key and two schedule keys give the same message; a single unknown key is reported
  // as a variant.
  const std::pair<const char*, const char*> cases[] = {
      {"null", "invalid type for `options`: expected an object, found null"},
      {"[]", "invalid type for `options`: expected an object, found array"},
      {R"({"title": 5})", "invalid type for `title`: expected a string or null, found number"},
      {R"({"body": true})", "invalid type for `body`: expected a string or null, found boolean"},
      {R"({"silent": null})", "invalid type for `silent`: expected a boolean, found null"},
      {R"({"ongoing": "true"})", "invalid type for `ongoing`: expected a boolean, found string"},
      {R"({"inboxLines": null})", "invalid type for `inboxLines`: expected an array, found null"},
      {R"({"inboxLines": ["a", 1]})",
       "invalid type for `inboxLines[1]`: expected a string, found number"},
      {R"({"extra": null})", "invalid type for `extra`: expected an object, found null"},
      {R"({"id": null})", "invalid type for `id`: expected a signed 32-bit integer, found null"},
      {R"({"id": 1.5})", "invalid type for `id`: expected a signed 32-bit integer, found number"},
      {R"({"id": 2147483648})",
       "invalid value for `id`: integer does not fit a signed 32-bit number"},
      {R"({"id": -2147483649})",
       "invalid value for `id`: integer does not fit a signed 32-bit number"},
      {R"({"attachments": [{"id": "a"}]})", "missing field `attachments[0].url`"},
      {R"({"attachments": [{"id": 1, "url": "https://x/"}]})",
       "invalid type for `attachments[0].id`: expected a string, found number"},
      {R"({"attachments": [{"id": "a", "url": "not a url"}]})",
       "invalid value for `attachments[0].url`: "},
      {R"({"attachments": [{"id": "a", "url": "/relative/path"}]})",
       "invalid value for `attachments[0].url`: "},
      {R"({"schedule": 5})", "invalid type for `schedule`: expected an object or null"},
      {R"({"schedule": {}})",
       "expected an object with exactly one of the keys at, interval, every"},
      {R"({"schedule": {"at": {"date": "2025-01-01T00:00:00Z"}, "every": {}}})",
       "expected an object with exactly one of the keys at, interval, every"},
      {R"({"schedule": {"when": {}}})", "unknown variant `when` for `schedule`"},
      {R"({"schedule": {"at": {}}})", "missing field `schedule.at.date`"},
      {R"({"schedule": {"at": {"date": "tomorrow"}}})", "expected an ISO 8601 date-time"},
      {R"({"schedule": {"at": {"date": "2025-01-01T00:00:00Z", "repeating": null}}})",
       "invalid type for `schedule.at.repeating`: expected a boolean, found null"},
      {R"({"schedule": {"interval": {}}})", "missing field `schedule.interval.interval`"},
      {R"({"schedule": {"interval": {"interval": {"hour": "1"}}}})",
       "invalid type for `schedule.interval.interval.hour`: expected an integer, found string"},
      {R"({"schedule": {"every": {"interval": "fortnight", "count": 1}}})",
       "unknown variant `fortnight` for `schedule.every.interval`"},
      {R"({"schedule": {"every": {"interval": "day"}}})", "missing field `schedule.every.count`"},
      {R"({"schedule": {"every": {"interval": "day", "count": 1.5}}})",
       "invalid type for `schedule.every.count`: expected an integer, found number"},
  };
  for (const auto& [text, message] : cases) {
    auto options = read_notification_options(json::parse(text));
    // Ends the whole test, not just this row, because without an error there is no message to read
    // below.
    ASSERT_FALSE(options) << text;
    EXPECT_NE(options.error().message.find(message), std::string::npos)
        << text << " gave: " << options.error().message;
  }
}

TEST(NotificationOptions, ChecksDateTimesAgainstTheCalendar) {
  // Century years are leap years only when divisible by 400, so 29 February exists in 2000 but not
  // in 1900. Seconds may be left out, the zone may not: it is `Z` or a signed offset with
  // two-digit hours and optional minutes. A decimal point needs a digit after it, and nothing may
  // follow the zone.
  const std::pair<const char*, bool> cases[] = {
      {"2024-02-29T12:00:00Z", true},
      {"2023-02-29T12:00:00Z", false},
      {"2000-02-29T00:00:00.5+14:00", true},
      {"1900-02-29T00:00:00Z", false},
      {"2025-04-31T00:00:00Z", false},
      {"2025-13-01T00:00:00Z", false},
      {"2025-01-01T24:00:00Z", false},
      {"2025-01-01T23:60:00Z", false},
      {"2025-01-01T00:00Z", true},
      {"2025-01-01T00:00:00", false},
      {"2025-01-01 00:00:00Z", false},
      {"2025-01-01T00:00:00.Z", false},
      {"2025-01-01T00:00:00-05:30", true},
      {"2025-01-01T00:00:00+05", true},
      {"2025-01-01T00:00:00+5:00", false},
      {"2025-01-01T00:00:00Zjunk", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_iso8601_date_time(text), valid) << text;
}

}  // namespace
}  // namespace tavrolinde::notification
