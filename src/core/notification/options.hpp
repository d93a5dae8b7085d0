#pragma once

// The options record of the notify command. Every listed key is checked for its type; only
// title, body and sound have an effect, the rest are read so that a malformed record fails the
// call as a whole.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/result.hpp"

namespace tavrolinde::notification {

struct Attachment {
  std::string id;
  std::string url;  // parses as an absolute URL
};

struct ScheduleAt {
  std::string date;  // ISO 8601 date-time with an offset
  bool repeating = false;
  bool allow_while_idle = false;
};

struct ScheduleInterval {
  std::optional<std::int64_t> year, month, day, weekday, hour, minute, second;
  bool allow_while_idle = false;
};

struct ScheduleEvery {
  std::string interval;  // year, month, twoWeeks, week, day, hour, minute or second
  std::int64_t count = 0;
  bool allow_while_idle = false;
};

using Schedule = std::variant<ScheduleAt, ScheduleInterval, ScheduleEvery>;

struct NotificationOptions {
  std::int32_t id = 0;  // random when absent; nothing uses it
  std::optional<std::string> channel_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> large_body;
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;
  std::optional<std::string> group;
  bool group_summary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;
  std::optional<std::string> icon_color;
  std::vector<Attachment> attachments;
  nlohmann::json extra = nlohmann::json::object();
  bool ongoing = false;
  bool auto_cancel = false;
  bool silent = false;
  std::optional<Schedule> schedule;
};

// The failure text names the offending key and what was expected.
Result<NotificationOptions> read_notification_options(const nlohmann::json& value);

// "YYYY-MM-DDTHH:MM[:SS[.fraction]]" followed by "Z" or "+HH:MM" / "-HH:MM", with real calendar
// dates (leap years included).
bool is_iso8601_date_time(std::string_view text);

}  // namespace tavrolinde::notification
