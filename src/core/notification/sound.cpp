/*
 * Sorts a page's sound name by exact comparison, fixed names first and then the looping families;
 * a name that matches nothing ends up silent, just like an absent one.
 */
#include "core/notification/sound.hpp"

#include <string_view>

namespace tavrolinde::notification {
namespace {

bool is_looping_sound(std::string_view name) {
  for (std::string_view family : {std::string_view("Alarm"), std::string_view("Call")}) {
    if (!name.starts_with(family)) continue;
    const std::string_view number = name.substr(family.size());
    if (number.empty() || number == "10") return true;
    // "Alarm2" leaves "2" and loops, while "Alarm1", "Alarm02" and "Alarm11" fall through to
    // false.
    if (number.size() == 1 && number[0] >= '2' && number[0] <= '9') return true;
  }
  return false;
}

}  // namespace

ToastSound classify_sound(const std::optional<std::string>& name) {
  using Kind = ToastSound::Kind;
  if (!name) return {Kind::silent, {}};
  if (*name == "Default") return {Kind::system_default, {}};
  if (*name == "IM" || *name == "Mail" || *name == "Reminder" || *name == "SMS") {
    return {Kind::event, *name};
  }
  if (is_looping_sound(*name)) return {Kind::looping, *name};
  return {Kind::silent, {}};
}

}  // namespace tavrolinde::notification
