/*
 * Converts the JSON options of a notification into a typed structure, checking types, ranges and
 * formats on the way. Small readers each handle one field and take the path to quote in messages;
 * larger ones build the schedule, attachments and inbox lines from them. The first problem found
 * stops the reading and is returned, so a caller gets either complete options or one error. Keys
 * that no reader asks for are ignored, except directly inside the schedule.
 */
#include "core/notification/options.hpp"

#include <random>

#include "core/bridge/json_reader.hpp"
#include "core/url/url.hpp"

namespace tavrolinde::notification {
namespace {

using bridge::json_type_name;
using nlohmann::json;

Unexpected<Error> wrong_type(const std::string& key, std::string_view expected, const json& value) {
  return fail("invalid type for `" + key + "`: expected " + std::string(expected) + ", found " +
              std::string(json_type_name(value)));
}

// The pointer refers into the object and is valid only while that object lives unchanged. Null
// means the key is absent; a key holding JSON null gives a non-null pointer, and each reader
// decides what that means.
const json* find(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Each reader leaves `out` untouched when the key is absent.
Result<void> read_optional_string(const json& object, std::string_view key, const std::string& path,
                                  std::optional<std::string>& out) {
  const json* value = find(object, key);
  // An explicit null counts as absent for optional strings and integers.
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string()) return wrong_type(path, "a string or null", *value);
  out = value->get<std::string>();
  return {};
}

Result<void> read_bool(const json& object, std::string_view key, const std::string& path,
                       bool& out) {
  const json* value = find(object, key);
  // Unlike the optional readers, this one treats null as a wrong type; only a missing key keeps
  // the default.
  if (value == nullptr) return {};
  if (!value->is_boolean()) return wrong_type(path, "a boolean", *value);
  out = value->get<bool>();
  return {};
}

Result<void> read_optional_integer(const json& object, std::string_view key,
                                   const std::string& path, std::optional<std::int64_t>& out) {
  const json* value = find(object, key);
  if (value == nullptr || value->is_null()) return {};
  // This test comes before the general integer test, which also accepts unsigned values. Without
  // it 9223372036854775808 would be converted to a negative number.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX) {
    return fail("invalid value for `" + path + "`: integer out of range");
  }
  // Numbers are judged by how they are stored, so 5.0 is a floating-point value and is rejected.
  if (!value->is_number_integer()) return wrong_type(path, "an integer", *value);
  out = value->get<std::int64_t>();
  return {};
}

Result<std::string> required_string(const json& object, std::string_view key,
                                    const std::string& path) {
  const json* value = find(object, key);
  if (value == nullptr) return fail("missing field `" + path + "`");
  if (!value->is_string()) return wrong_type(path, "a string", *value);
  return value->get<std::string>();
}

// Reads the one-time form. The date is kept as the text received once its format has been checked;
// it is not converted to a time.
Result<ScheduleAt> read_at(const json& value) {
  if (!value.is_object()) return wrong_type("schedule.at", "an object", value);
  ScheduleAt at;
  auto date = required_string(value, "date", "schedule.at.date");
  if (!date) return Unexpected{std::move(date).error()};
  if (!is_iso8601_date_time(*date)) {
    return fail("invalid value for `schedule.at.date`: expected an ISO 8601 date-time");
  }
  at.date = std::move(*date);
  if (auto r = read_bool(value, "repeating", "schedule.at.repeating", at.repeating); !r) {
    return Unexpected{r.error()};
  }
  if (auto r =
          read_bool(value, "allowWhileIdle", "schedule.at.allowWhileIdle", at.allow_while_idle);
      !r) {
    return Unexpected{r.error()};
  }
  return at;
}

Result<ScheduleInterval> read_interval(const json& value) {
  if (!value.is_object()) return wrong_type("schedule.interval", "an object", value);
  ScheduleInterval out;
  const json* interval = find(value, "interval");
  if (interval == nullptr) return fail("missing field `schedule.interval.interval`");
  if (!interval->is_object()) {
    return wrong_type("schedule.interval.interval", "an object", *interval);
  }
  // Pairs each key with the member it fills, so one loop serves all seven. Each is optional and
  // none is range-checked here: an empty object passes, and so does a month of 13.
  const std::pair<std::string_view, std::optional<std::int64_t>*> fields[] = {
      {"year", &out.year},       {"month", &out.month}, {"day", &out.day},
      {"weekday", &out.weekday}, {"hour", &out.hour},   {"minute", &out.minute},
      {"second", &out.second}};
  for (const auto& [key, slot] : fields) {
    if (auto r = read_optional_integer(*interval, key,
                                       "schedule.interval.interval." + std::string(key), *slot);
        !r) {
      return Unexpected{r.error()};
    }
  }
  if (auto r = read_bool(value, "allowWhileIdle", "schedule.interval.allowWhileIdle",
                         out.allow_while_idle);
      !r) {
    return Unexpected{r.error()};
  }
  return out;
}

Result<ScheduleEvery> read_every(const json& value) {
  if (!value.is_object()) return wrong_type("schedule.every", "an object", value);
  ScheduleEvery out;
  auto interval = required_string(value, "interval", "schedule.every.interval");
  if (!interval) return Unexpected{std::move(interval).error()};
  static constexpr std::string_view units[] = {"year", "month", "twoWeeks", "week",
                                               "day",  "hour",  "minute",   "second"};
  bool known = false;
  // The match is exact and case-sensitive: "twoWeeks" is known, "twoweeks" is not.
  for (std::string_view unit : units) known = known || *interval == unit;
  if (!known) {
    return fail("unknown variant `" + *interval +
                "` for `schedule.every.interval`, expected one of year, month, twoWeeks, week, "
                "day, hour, minute, second");
  }
  out.interval = std::move(*interval);
  std::optional<std::int64_t> count;
  if (auto r = read_optional_integer(value, "count", "schedule.every.count", count); !r) {
    return Unexpected{r.error()};
  }
  // The optional reader returns no value for both a missing key and a null. Count is required, so
  // the key is looked up again to tell the two apart and give the fitting message.
  if (!count) {
    const json* present = find(value, "count");
    if (present == nullptr) return fail("missing field `schedule.every.count`");
    return wrong_type("schedule.every.count", "an integer", *present);
  }
  out.count = *count;
  if (auto r =
          read_bool(value, "allowWhileIdle", "schedule.every.allowWhileIdle", out.allow_while_idle);
      !r) {
    return Unexpected{r.error()};
  }
  return out;
}

Result<void> read_schedule(const json& object, std::optional<Schedule>& out) {
  const json* value = find(object, "schedule");
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_object()) return wrong_type("schedule", "an object or null", *value);
  // The single key names the variant, so both an empty object and one holding "at" together with
  // "every" are refused. The check also makes it valid to read the first entry below.
  if (value->size() != 1) {
    return fail(
        "invalid value for `schedule`: expected an object with exactly one of the keys "
        "at, interval, every");
  }
  const auto first = value->begin();
  const std::string& variant = first.key();
  const json& content = first.value();
  if (variant == "at") {
    auto at = read_at(content);
    if (!at) return Unexpected{std::move(at).error()};
    // The output is set only after the variant has been read in full, so a failed read leaves it
    // empty.
    out = std::move(*at);
  } else if (variant == "interval") {
    auto interval = read_interval(content);
    if (!interval) return Unexpected{std::move(interval).error()};
    out = std::move(*interval);
  } else if (variant == "every") {
    auto every = read_every(content);
    if (!every) return Unexpected{std::move(every).error()};
    out = std::move(*every);
  } else {
    return fail("unknown variant `" + variant +
                "` for `schedule`, expected one of at, interval, every");
  }
  return {};
}

// A missing key means no attachments, but null is an error. Entries are appended as they pass, so
// after a failure the output may hold the earlier ones; the caller then discards the whole result.
Result<void> read_attachments(const json& object, std::vector<Attachment>& out) {
  const json* value = find(object, "attachments");
  if (value == nullptr) return {};
  if (!value->is_array()) return wrong_type("attachments", "an array", *value);
  for (std::size_t i = 0; i < value->size(); ++i) {
    const json& item = (*value)[i];
    // Positions count from zero: a second attachment without a URL reports the missing field
    // `attachments[1].url`.
    const std::string path = "attachments[" + std::to_string(i) + "]";
    if (!item.is_object()) return wrong_type(path, "an object", item);
    auto id = required_string(item, "id", path + ".id");
    if (!id) return Unexpected{std::move(id).error()};
    auto url = required_string(item, "url", path + ".url");
    if (!url) return Unexpected{std::move(url).error()};
    // The parse only validates. The URL is stored exactly as received, not in a normalised form.
    if (auto parsed = url::parse(*url); !parsed) {
      return fail("invalid value for `" + path + ".url`: " + parsed.error().message);
    }
    out.push_back({std::move(*id), std::move(*url)});
  }
  return {};
}

Result<void> read_inbox_lines(const json& object, std::vector<std::string>& out) {
  const json* value = find(object, "inboxLines");
  if (value == nullptr) return {};
  if (!value->is_array()) return wrong_type("inboxLines", "an array", *value);
  for (std::size_t i = 0; i < value->size(); ++i) {
    const json& line = (*value)[i];
    if (!line.is_string()) {
      return wrong_type("inboxLines[" + std::to_string(i) + "]", "a string", line);
    }
    out.push_back(line.get<std::string>());
  }
  return {};
}

Result<void> read_id(const json& object, std::int32_t& out) {
  const json* value = find(object, "id");
  if (value == nullptr) {
    // Each thread has its own generator, seeded once, so no lock is needed. It yields 1 to
    // 2147483646, which always fits the signed 32-bit id and is never zero or negative.
    thread_local std::minstd_rand generator{std::random_device{}()};
    out = static_cast<std::int32_t>(generator());
    return {};
  }
  if (!value->is_number_integer()) return wrong_type("id", "a signed 32-bit integer", *value);
  // Signed and unsigned values are compared in their own type. Reading a huge unsigned value as
  // signed first could wrap it into the accepted range: 18446744073709551615 would become -1.
  const bool fits = value->is_number_unsigned() ? value->get<std::uint64_t>() <= INT32_MAX
                                                : value->get<std::int64_t>() >= INT32_MIN &&
                                                      value->get<std::int64_t>() <= INT32_MAX;
  if (!fits) return fail("invalid value for `id`: integer does not fit a signed 32-bit number");
  out = static_cast<std::int32_t>(value->get<std::int64_t>());
  return {};
}

// Reads exactly `count` digits starting at `at`, and fails rather than read past the end. After a
// failure `value` may hold a partial number, so use it only when true is returned. The counts used
// here are 2 and 4, far from overflowing an int.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool is_iso8601_date_time(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test must stay ahead of the indexed characters, since it is what makes positions up
  // to 15 readable. It covers the shortest date and time, "2024-02-29T10:30", which is 16
  // characters.
  if (!digits(text, 0, 4, year) || text.size() < 16 || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute)) {
    return false;
  }
  // From here `i` marks the next unread character. Seconds are optional, and a fraction is allowed
  // only after seconds.
  std::size_t i = 16;
  if (i < text.size() && text[i] == ':') {
    if (!digits(text, i + 1, 2, second)) return false;
    i += 3;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
      const std::size_t start = ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      // A separator needs at least one digit after it, so "10:30:05.Z" fails. The fraction may
      // have any length and its value is not kept.
      if (i == start) return false;
    }
  }
  static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it is used as an index into the table. February is listed with 29
  // days, and the leap-year test below removes that day where it does not exist.
  if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1]) return false;
  // 2000 and 2024 are leap years, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  if (i == text.size()) return false;  // an offset is required
  // Nothing may follow the Z.
  if (text[i] == 'Z') return i + 1 == text.size();
  if (text[i] != '+' && text[i] != '-') return false;
  int offset_hours = 0, offset_minutes = 0;
  if (!digits(text, i + 1, 2, offset_hours)) return false;
  // Steps over the sign and the two hour digits. Minutes may be left out, so "+02" is complete
  // here.
  i += 3;
  if (i < text.size()) {
    // Minutes need the colon and must end the text. In "2024-02-29T10:30+02:00" the colon is at 19
    // and 19 + 3 equals the length of 22; "+0200" is refused.
    if (text[i] != ':' || !digits(text, i + 1, 2, offset_minutes) || i + 3 != text.size()) {
      return false;
    }
  }
  return offset_hours <= 23 && offset_minutes <= 59;
}

// Fields are read in a fixed order that does not depend on the JSON. When several are wrong, the
// earliest in this order is the one reported, starting with the id.
Result<NotificationOptions> read_notification_options(const json& value) {
  if (!value.is_object()) return wrong_type("options", "an object", value);
  NotificationOptions out;
  if (auto r = read_id(value, out.id); !r) return Unexpected{r.error()};

  // The table ties each key to its member; a new optional string needs an entry here as well as
  // the member. A missing or null value leaves the member without a value.
  const std::pair<std::string_view, std::optional<std::string>*> strings[] = {
      {"channelId", &out.channel_id},
      {"title", &out.title},
      {"body", &out.body},
      {"largeBody", &out.large_body},
      {"summary", &out.summary},
      {"actionTypeId", &out.action_type_id},
      {"group", &out.group},
      {"sound", &out.sound},
      {"icon", &out.icon},
      {"largeIcon", &out.large_icon},
      {"iconColor", &out.icon_color}};
  for (const auto& [key, slot] : strings) {
    if (auto r = read_optional_string(value, key, std::string(key), *slot); !r) {
      return Unexpected{r.error()};
    }
  }
  const std::pair<std::string_view, bool*> flags[] = {{"groupSummary", &out.group_summary},
                                                      {"ongoing", &out.ongoing},
                                                      {"autoCancel", &out.auto_cancel},
                                                      {"silent", &out.silent}};
  // A missing flag keeps the default set by the options type, so those defaults are part of what a
  // page observes.
  for (const auto& [key, slot] : flags) {
    if (auto r = read_bool(value, key, std::string(key), *slot); !r) return Unexpected{r.error()};
  }
  if (auto r = read_inbox_lines(value, out.inbox_lines); !r) return Unexpected{r.error()};
  if (auto r = read_attachments(value, out.attachments); !r) return Unexpected{r.error()};
  // The content of `extra` is copied unchecked and may hold any JSON, but it has to be an object;
  // null is refused.
  if (const json* extra = find(value, "extra"); extra != nullptr) {
    if (!extra->is_object()) return wrong_type("extra", "an object", *extra);
    out.extra = *extra;
  }
  if (auto r = read_schedule(value, out.schedule); !r) return Unexpected{r.error()};
  return out;
}

}  // namespace tavrolinde::notification
