// What the Linux backend derives on its own: the language tag it hands WebKit, the sound hints
// of a notification, and which response headers reach libsoup.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backend/gtk/bridge_scheme.hpp"
#include "backend/gtk/desktop_notifier.hpp"
#include "backend/gtk/gtk_platform.hpp"

namespace tavrolinde::backend::gtk {
namespace {

// The codeset after `.` and the modifier after `@` are cut and `_` becomes `-`, so
// `en_US.UTF-8@euro` gives `en-US`. `C` and `POSIX` name no language and give an empty tag, with
// or without a codeset.
TEST(GtkBackend, LocaleNamesBecomeLanguageTags) {
  const std::pair<std::string, std::string> cases[] = {
      {"en_US.UTF-8", "en-US"},
      {"de_DE@euro", "de-DE"},
      {"en_US.UTF-8@euro", "en-US"},
      {"fr", "fr"},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"", ""},
      {"sr_RS@latin", "sr-RS"},
  };
  for (const auto& [locale, tag] : cases) EXPECT_EQ(locale_to_language_tag(locale), tag) << locale;
}

TEST(GtkBackend, SoundNamesMapToTheFreedesktopTheme) {
  using Kind = SoundHint::Kind;
  struct Case {
    // Absent and empty are separate inputs, though both end up silent.
    std::optional<std::string> sound;
    Kind kind;
    // A theme name is expected only with `Kind::named`; for the other kinds it must be empty.
    std::string name;
  };
  const Case cases[] = {
      {std::nullopt, Kind::silent, ""},
      {"Default", Kind::server_default, ""},
      {"Mail", Kind::named, "message-new-email"},
      {"IM", Kind::named, "message-new-instant"},
      {"SMS", Kind::named, "message-new-instant"},
      {"Reminder", Kind::named, "dialog-information"},
      {"Alarm", Kind::named, "alarm-clock-elapsed"},
      {"Alarm10", Kind::named, "alarm-clock-elapsed"},
      {"Call3", Kind::named, "phone-incoming-call"},
      // Names that are no sound: the same list the Windows document is written from.
      {"alarm", Kind::silent, ""},
      {"Alarm1", Kind::silent, ""},
      {"Alarm11", Kind::silent, ""},
      {"mail", Kind::silent, ""},
      {"", Kind::silent, ""},
  };
  for (const Case& c : cases) {
    const SoundHint hint = sound_hint(c.sound);
    EXPECT_EQ(hint.kind, c.kind) << c.sound.value_or("(absent)");
    EXPECT_EQ(hint.name, c.name) << c.sound.value_or("(absent)");
  }
}

TEST(GtkBackend, OnlyWellFormedResponseHeadersReachLibsoup) {
  struct Case {
    std::string name;
    std::string value;
    bool sent;
  };
  // An empty value may be sent, an empty name may not. CR LF inside a value would end the header
  // line and begin a second header, here `Set-Cookie`. The NUL row passes its length, 3, because a
  // plain literal would stop at `a` and become a value that is fine to send.
  const Case cases[] = {
      {"Content-Type", "application/json", true},
      {"X-Tavrolinde-Outcome", "ok", true},
      {"Access-Control-Allow-Origin", "*", true},
      {"Bad Name", "x", false},
      {"", "x", false},
      {"X-Split", "a\r\nSet-Cookie: b", false},
      {"X-Nul", std::string("a\0b", 3), false},
      {"X-Empty", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_sendable_header(c.name, c.value), c.sent) << c.name;
}

}  // namespace
}  // namespace tavrolinde::backend::gtk
