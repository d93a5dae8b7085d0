/*
 * Checks the way from a notification request to the XML document of a Windows toast.
 * `prepare_toast` settles title, body, sound and application identity from the request, the
 * configuration and the path of the executable; `toast_xml` then writes the result for a given
 * major version of Windows. The first test runs both steps and compares whole documents, while the
 * others take escaping, sound, template and preparation one at a time. Configuration and path are
 * made up here, so no test depends on where its own binary lies.
 */
#include "core/notification/toast.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/notification/toast_xml.hpp"

namespace tavrolinde::notification {
namespace {

config::Configuration test_config() {
  config::Configuration config;
  config.product_name = "Tavrolinde";
  config.identifier = "app.tavrolinde.desktop";
  return config;
}

// The lambda holds its own copy of the path, so the result can outlive the argument.
ExecutablePath fixed_path(std::string path) {
  return ExecutablePath([path] { return Result<std::string>(path); });
}

// The document as Windows receives it, written out by hand: title, body, template and audio
// line are the only parts that vary.
std::string expected_document(std::string_view binding, std::string_view title,
                              std::string_view body, std::string_view audio) {
  std::string xml =
      "<toast duration=\"short\" >\n"
      "                <visual>\n"
      "                    <binding template=\"@B\">\n"
      "                        \n"
      "                        <text id=\"1\">@T</text><text id=\"2\"></text><text "
      "id=\"3\">@X</text>\n"
      "                        \n"
      "                    </binding>\n"
      "                </visual>\n"
      "                @A\n"
      "                \n"
      "            </toast>";
  // Each value replaces the first match of its mark, one mark after another. A title or body
  // containing a later mark such as `@A` would therefore be filled in by mistake; test values must
  // avoid them.
  for (auto [mark, value] :
       {std::pair{std::string_view("@B"), binding}, {"@T", title}, {"@X", body}, {"@A", audio}}) {
    xml.replace(xml.find(mark), mark.size(), value);
  }
  return xml;
}

TEST(ToastXml, IsTheElevenLineDocumentByteForByte) {
  struct Case {
    std::optional<std::string> title, body, sound;
    unsigned windows_major;
    std::string expected_title, expected_body, template_name, audio;
  };
  const std::string silent = R"(<audio silent="true" />)";
  // An absent title becomes the product name, but an empty one stays empty. Control characters and
  // UTF-8 bytes pass through unchanged. With `Default` the audio text is empty, yet its line
  // remains, holding just the indent.
  const Case cases[] = {
      {"Hello", std::nullopt, std::nullopt, 10, "Hello", "", "ToastGeneric", silent},
      {"T", "B", "Default", 10, "T", "B", "ToastGeneric", ""},
      {"<b>&", "it's \"quoted\"", "Alarm", 10, "&lt;b&gt;&amp;", "it&apos;s &quot;quoted&quot;",
       "ToastGeneric", R"(<audio src="ms-winsoundevent:Notification.Looping.Alarm" />)"},
      {std::nullopt, "line\none\ttab\x01", "Mail", 6, "Tavrolinde", "line\none\ttab\x01",
       "ToastText04", R"(<audio src="ms-winsoundevent:Notification.Mail" />)"},
      {"",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x94\x94",
       "Call10", 11, "",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x94\x94",
       "ToastGeneric", R"(<audio src="ms-winsoundevent:Notification.Looping.Call10" />)"},
      {"x", "y", "alarm", 6, "x", "y", "ToastText04", silent},
  };
  const auto config = test_config();
  const auto executable = fixed_path(R"(C:\Program Files\Tavrolinde\tavrolinde-desktop.exe)");
  for (const Case& c : cases) {
    auto toast = prepare_toast({c.title, c.body, c.sound}, config, executable);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast_xml(*toast, c.windows_major),
              expected_document(c.template_name, c.expected_title, c.expected_body, c.audio))
        << "title " << c.title.value_or("(absent)");
  }
}

TEST(ToastXml, EscapesTheFiveEntitiesAndNothingElse) {
  EXPECT_EQ(escape_xml(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  // Text that already looks escaped is escaped again, so the toast shows exactly what was passed
  // in.
  EXPECT_EQ(escape_xml("&amp;"), "&amp;amp;");
  // Nine bytes, of which only `>` changes: it grows from one byte to the four of `&gt;`, which
  // makes the 12 expected below.
  const std::string untouched("\x01\t\r\n]]>\xC3\xA9", 9);
  EXPECT_EQ(escape_xml(untouched), std::string("\x01\t\r\n]]&gt;\xC3\xA9", 12));
}

TEST(ToastSound, FollowsTheSoundTableExactly) {
  const std::string silent = R"(<audio silent="true" />)";
  auto plain = [](std::string_view name) {
    return R"(<audio src="ms-winsoundevent:Notification.)" + std::string(name) + R"(" />)";
  };
  auto looping = [](std::string_view name) {
    return R"(<audio src="ms-winsoundevent:Notification.Looping.)" + std::string(name) + R"(" />)";
  };
  // `Default` gives no audio element, whereas an absent sound gives one that silences the toast.
  // The `Alarm` and `Call` families sit under `Looping`, the other names directly under
  // `Notification`.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, silent},
      {"Default", ""},
      {"IM", plain("IM")},
      {"Mail", plain("Mail")},
      {"Reminder", plain("Reminder")},
      {"SMS", plain("SMS")},
      {"Alarm", looping("Alarm")},
      {"Alarm2", looping("Alarm2")},
      {"Alarm9", looping("Alarm9")},
      {"Alarm10", looping("Alarm10")},
      {"Call", looping("Call")},
      {"Call5", looping("Call5")},
      {"Call10", looping("Call10")},
      // Near misses are silent: case, numbers outside 2..10, padding, other names.
      {"default", silent},
      {"alarm", silent},
      {"ALARM", silent},
      {"Alarm1", silent},
      {"Alarm11", silent},
      {"Alarm02", silent},
      {"Call0", silent},
      {"Mail ", silent},
      {"sms", silent},
      {"", silent},
      {"Notification.Mail", silent},
  };
  for (const auto& [sound, audio] : cases) {
    EXPECT_EQ(audio_element(classify_sound(sound)), audio) << sound.value_or("(absent)");
  }
}

TEST(ToastXml, ChoosesTheBindingTemplateByWindowsVersion) {
  // The change lies between 6 and 7, so both sides of it are checked.
  EXPECT_EQ(binding_template(5), "ToastText04");
  EXPECT_EQ(binding_template(6), "ToastText04");
  EXPECT_EQ(binding_template(7), "ToastGeneric");
  EXPECT_EQ(binding_template(10), "ToastGeneric");
}

TEST(PrepareToast, SettlesTitleBodyAndSound) {
  const auto config = test_config();
  const auto executable = fixed_path(R"(C:\Apps\Tavrolinde\tavrolinde-desktop.exe)");
  auto full = prepare_toast({"T", "B", "IM"}, config, executable);
  ASSERT_TRUE(full);
  // Compares all four values at once, in the order title, body, sound, identity.
  EXPECT_EQ(*full, (PreparedToast{"T", "B", "IM", "app.tavrolinde.desktop"}));

  auto bare = prepare_toast({}, config, executable);
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (PreparedToast{"Tavrolinde", "", std::nullopt, "app.tavrolinde.desktop"}));

  config::Configuration nameless = config;
  nameless.product_name.clear();
  // With neither a title nor a product name the toast is still prepared, with an empty title.
  auto empty = prepare_toast({}, nameless, executable);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->title, "");
}

TEST(PrepareToast, DropsTheIdentityOnlyInDevelopmentBuildFolders) {
  const auto config = test_config();
  // The flag tells whether the identity is kept. It goes only when the folder holding the
  // executable ends in exactly `\target\debug` or `\target\release`; a further folder such as
  // `sub`, or a longer name such as `releases`, keeps it.
  const std::pair<std::string, bool> cases[] = {
      {R"(C:\src\tavrolinde\target\debug\tavrolinde-desktop.exe)", false},
      {R"(C:\src\tavrolinde\target\release\tavrolinde-desktop.exe)", false},
      {R"(\target\release\x.exe)", false},
      {R"(C:\Program Files\Tavrolinde\tavrolinde-desktop.exe)", true},
      {R"(C:\src\target\Debug\x.exe)", true},  // case-sensitive
      {R"(C:\src\Target\release\x.exe)", true},
      {R"(C:\src\mytarget\debug\x.exe)", true},  // needs the backslash before "target"
      {R"(C:\src\target\debug\sub\x.exe)", true},
      {R"(C:\src\target\releases\x.exe)", true},
      {R"(/home/u/src/target/debug/x)", true},  // only the backslash form counts
      {"x.exe", true},
  };
  for (const auto& [path, has_identity] : cases) {
    auto toast = prepare_toast({"T", {}, {}}, config, fixed_path(path));
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->app_identity.has_value(), has_identity) << path;
  }
}

TEST(PrepareToast, FailsWithTheOperatingSystemTextAndAsksOnlyOnce) {
  std::atomic<int> asked = 0;
  // Atomic because the callback runs on whichever thread asks first, and would run on several if
  // the answer were not kept.
  const ExecutablePath executable([&asked]() -> Result<std::string> {
    ++asked;
    return fail("The specified module could not be found. (os error 126)");
  });
  // Four threads with 50 calls each share one `ExecutablePath`. All 200 calls must fail with the
  // same text although the callback runs once, so a failure is remembered just as a path would be.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) {
        auto toast = prepare_toast({"T", {}, {}}, test_config(), executable);
        // Inside the lambda a failed assertion leaves only this thread's function; the other
        // threads carry on and are still joined.
        ASSERT_FALSE(toast);
        EXPECT_EQ(toast.error().message, "The specified module could not be found. (os error 126)");
      }
    });
  }
  // The threads use `executable` and `asked` by reference, so they must finish before the count is
  // read and both go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(asked.load(), 1);
}

}  // namespace
}  // namespace tavrolinde::notification
