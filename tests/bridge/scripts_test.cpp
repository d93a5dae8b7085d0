/*
 * Checks the scripts put into a page: how values are filled into their templates, in which order
 * they are listed, and which names they share with the shell. PageScripts combines a platform, the
 * invoke key and optional scripts, and for_webview returns the finished list. The tests find
 * scripts by their position in it, so a change of order affects several of them. Beyond a few
 * exact comparisons, they search the script text for the filled expressions and names.
 */
#include "core/bridge/scripts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <set>
#include <string>

#include "core/base/names.hpp"
#include "core/bridge/global_api.hpp"
#include "core/notification/page_scripts.hpp"
#include "tavrolinde/embedded/bridge_scripts.hpp"

namespace tavrolinde::bridge {
namespace {

namespace scripts = embedded::scripts;

// A key with characters that would break a JavaScript string literal if they were not escaped.
constexpr std::string_view test_key = "a'b\\c0123456789ABCDE";

// Moves on by one character after a match, so overlapping matches are counted too: "aa" occurs
// twice in "aaa".
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

TEST(FillPlaceholders, ReplacesEveryOccurrenceInOnePass) {
  // The first fill's text contains the second placeholder, which shows whether filled text is
  // searched again.
  const std::array fills{Fill{"__RAW_a__", "[__RAW_b__]"}, Fill{"__RAW_b__", "B"}};
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"x __RAW_a__ y __RAW_a__", "x [__RAW_b__] y [__RAW_b__]"},  // fill text is not re-read
      {"__RAW_b____RAW_b__", "BB"},
      {"__RAW_c__ ___RAW_b__", "__RAW_c__ _B"},  // unknown names stay; overlap with "__"
      {"no placeholders", "no placeholders"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.text, fills), c.expected) << c.text;
}

TEST(TemplateExpression, EscapesBackslashAndQuoteOfTheJsonText) {
  struct Case {
    nlohmann::json value;
    std::string_view expected;
  };
  // A value is escaped twice: first as JSON, then for the single-quoted JavaScript literal. One
  // backslash becomes two in JSON and four in the script, and a line break becomes \n and then
  // \\n. The apostrophe is escaped in the second step alone. The byte FF is not valid UTF-8 and
  // turns into U+FFFD.
  const Case cases[] = {
      {"main", R"(JSON.parse('"main"'))"},
      {"\\", R"(JSON.parse('"\\\\"'))"},
      {"it's", R"(JSON.parse('"it\'s"'))"},
      {"line\nbreak", R"(JSON.parse('"line\\nbreak"'))"},
      {{{"pattern", "brownfield"}}, R"(JSON.parse('{"pattern":"brownfield"}'))"},
      {std::string("\xff"), "JSON.parse('\"\xEF\xBF\xBD\"')"},
  };
  for (const Case& c : cases) EXPECT_EQ(template_expression(c.value), c.expected);
}

std::vector<std::string> windows_list() {
  // The options the shell gives: the notification plug-in's scripts and the global API.
  return PageScripts(
             webview2_script_platform(), test_key,
             {.application_plugin_scripts = {notification::notification_shim_script()},
              .global_api_scripts = {global_api_script(), notification::notification_api_script()}})
      .for_webview("main", "main");
}

// Every script of a list runs in top-level documents only: the script inside its guard.
std::string unguarded(const std::string& script) {
  // The guard around a marker gives the text before and after every script.
  const std::string marker = "@";
  // Guarding a known marker reveals the guard's text without copying it here. This depends on the
  // guard containing no @ of its own, since the first one found is taken as the marker.
  const std::string guarded_marker = top_document_only(marker);
  const std::size_t at = guarded_marker.find(marker);
  const std::string head = guarded_marker.substr(0, at);
  const std::string tail = guarded_marker.substr(at + marker.size());
  // An EXPECT rather than an ASSERT, because a fatal assertion cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
  return script.substr(head.size(), script.size() - head.size() - tail.size());
}

TEST(PageScripts, WindowsListInRegistrationOrder) {
  std::vector<std::string> list;
  // Taking the guard off also checks it, so a script without one fails here.
  for (const std::string& script : windows_list()) list.push_back(unguarded(script));
  // Five base scripts, four plug-in scripts and two global API scripts. The fatal check protects
  // the fixed positions used below.
  ASSERT_EQ(list.size(), 11u);
  EXPECT_NE(list[0].find(R"(JSON.parse('["chrome","webview"]'))"), std::string::npos);
  EXPECT_EQ(list[1], scripts::presence_js);
  // The scripts are the minified ones the build embeds: markers are names and quoted texts,
  // which minifying keeps as written.
  EXPECT_NE(list[2].find("'postMessage'"), std::string::npos);
  EXPECT_NE(list[3].find("currentWebview"), std::string::npos);
  EXPECT_NE(list[4].find("'servingPattern'"), std::string::npos);
  // In list order: marker i belongs to the script at position 5 + i. The notification shim comes
  // from the options and still stands before the other three.
  const std::string_view plugin_markers[] = {"window.Notification=Notification", "'path'",
                                             "unregisterListener", "data-tavrolinde-drag-region"};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& text = list[5 + i];
    // These scripts are wrapped in a function of their own, so their variables do not become
    // globals of the page.
    EXPECT_TRUE(text.starts_with("(function () { ") && text.ends_with(" })();")) << i;
    EXPECT_NE(text.find(plugin_markers[i]), std::string::npos) << i;
  }
  EXPECT_EQ(list[9], scripts::global_api_js);
  EXPECT_EQ(list[10], notification::notification_api_script());
  // Minified at build time: no comment lines, no indentation.
  for (const std::string& text : list) EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

TEST(PageScripts, FilledValuesPerPlatform) {
  const auto windows = windows_list();
  const auto linux =
      PageScripts(webkit_script_platform(), test_key,
                  {.application_plugin_scripts = {notification::notification_shim_script()},
                   .global_api_scripts = {}})
          .for_webview("w", "v");
  // The same list as on Windows without its two global API scripts, 11 - 2.
  ASSERT_EQ(linux.size(), 9u);  // no global API scripts given

  // The test key begins with a'b\c. JSON doubles the backslash, then the literal escapes the
  // apostrophe and doubles both backslashes, giving four.
  constexpr std::string_view key_expression = R"(JSON.parse('"a\'b\\\\c0123456789ABCDE"'))";
  for (const auto* list : {&windows, &linux}) {
    std::size_t key_occurrences = 0;
    for (const auto& script : *list) {
      // A remaining prefix would mean that a placeholder was not filled, for instance because its
      // name was misspelled.
      EXPECT_EQ(script.find("__RAW_"), std::string::npos) << script;
      EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << script;
      key_occurrences += count(script, key_expression);
    }
    // The key sits in the sender's own scope and nowhere else.
    EXPECT_EQ(key_occurrences, 1u);
    // Together with the total of one, this fixes the single occurrence to the sender script at
    // position 2.
    EXPECT_EQ(count((*list)[2], key_expression), 1u);
  }

  EXPECT_NE(windows[2].find(R"(JSON.parse('"windows"'))"), std::string::npos);
  // Calls travel as host messages under WebView2, as requests to the own scheme under WebKit.
  EXPECT_NE(windows[2].find(R"(JSON.parse('"message"'))"), std::string::npos);
  EXPECT_NE(linux[2].find(R"(JSON.parse('"request"'))"), std::string::npos);
  EXPECT_NE(windows[4].find(R"(JSON.parse('"subdomain"'))"), std::string::npos);
  // The four backslashes are the script's spelling of a single one: the literal reduces them to
  // two and JSON.parse to one.
  EXPECT_NE(windows[6].find(R"(sep:JSON.parse('"\\\\"'),delimiter:JSON.parse('";"'))"),
            std::string::npos);

  // The path of object members that leads to the host's message function; under WebView2 the list
  // was chrome, webview.
  EXPECT_NE(linux[0].find(R"(JSON.parse('["webkit","messageHandlers","tavrolindeIpc"]'))"),
            std::string::npos);
  EXPECT_NE(linux[2].find(R"(JSON.parse('"linux"'))"), std::string::npos);
  // The two labels differ here, unlike in the Windows list, so a label used for both places would
  // be noticed.
  EXPECT_NE(linux[3].find(R"(label:JSON.parse('"w"'))"), std::string::npos);
  EXPECT_NE(linux[3].find(R"(label:JSON.parse('"v"'))"), std::string::npos);
  EXPECT_NE(linux[4].find(R"(JSON.parse('"scheme"'))"), std::string::npos);
  EXPECT_NE(linux[6].find(R"(sep:JSON.parse('"/"'),delimiter:JSON.parse('":"'))"),
            std::string::npos);
}

TEST(PageScripts, FreezePrototypeOnlyWhenAsked) {
  constexpr std::string_view freeze = "Object.freeze(Object.prototype);";
  const auto plain = PageScripts(webview2_script_platform(), test_key, {}).for_webview("m", "m");
  // Default options leave the freeze out, as the plain list shows. Both lists are read at the same
  // position, so the option must not move the script.
  PageScriptOptions options;
  options.freeze_prototype = true;
  const auto frozen =
      PageScripts(webview2_script_platform(), test_key, options).for_webview("m", "m");
  EXPECT_EQ(plain[4].find(freeze), std::string::npos);
  EXPECT_NE(frozen[4].find(freeze), std::string::npos);
}

// The scripts spell the shared names as fixed text; every such name must be one the shell uses.
TEST(PageScripts, ScriptsAndShellAgreeOnSharedNames) {
  // The complete set of names that the scripts may use. A new shared name must be added here, or
  // the loop below reports it.
  const std::set<std::string> known = {
      std::string(names::bridge_object),     std::string(names::presence_flag),
      std::string(names::serialize_key),     std::string(names::event_internals),
      std::string(names::callback_header),   std::string(names::error_header),
      std::string(names::invoke_key_header), std::string(names::outcome_header),
      std::string(names::channel_id_header), std::string(names::drag_region_attribute)};
  const std::regex shared_name(
      R"(__tavrolinde[A-Za-z]+|X-Tavrolinde-[A-Za-z]+|data-tavrolinde-[a-z-]+)");
  std::string all;
  for (const auto& script : windows_list()) all += script;
  // The iterator keeps references to the joined text and the expression, so both are named
  // variables that outlive the loop. The default-constructed end marks the end of the matches.
  for (std::sregex_iterator it(all.begin(), all.end(), shared_name), end; it != end; ++it) {
    EXPECT_TRUE(known.contains(it->str())) << "unknown shared name in a script: " << it->str();
  }

  // The opposite check to the loop above: a given script must contain a given name. A name that
  // was dropped from a script would go unnoticed there, as it leaves no unknown text behind.
  struct Use {
    std::string_view script;
    std::string text;
  };
  // Including the quotes makes the match exact, so a longer name that merely begins the same way
  // does not count.
  const auto quoted = [](std::string_view name) { return "'" + std::string(name) + "'"; };
  // Most names are looked for as quoted text. The others include the code around them, such as the
  // dot of a member access or the equals sign of an assignment, to show how the name is used.
  const Use uses[] = {
      {scripts::presence_js, quoted(names::presence_flag)},
      {scripts::presence_js, quoted(names::bridge_object)},
      {scripts::ipc_sender_js, quoted(names::callback_header)},
      {scripts::ipc_sender_js, quoted(names::error_header)},
      {scripts::ipc_sender_js, quoted(names::invoke_key_header)},
      {scripts::ipc_sender_js, quoted(names::outcome_header)},
      {scripts::ipc_sender_js, "'{\"" + std::string(names::invoke_key_field) + "\":'"},
      {scripts::payload_encoder_js, quoted(names::serialize_key)},
      {scripts::pattern_js, quoted(names::pattern_member)},
      {scripts::ipc_forwarder_js, "bridge." + std::string(names::pattern_member)},
      {scripts::event_js, quoted(names::event_internals)},
      {scripts::drag_region_js, quoted(names::drag_region_attribute)},
      {scripts::global_api_js, "window." + std::string(names::api_object) + "="},
      {scripts::global_api_js, std::string(names::serialize_key) + "()"},
      {notification::notification_api_script(), "=window." + std::string(names::api_object) + ";"},
  };
  for (const Use& use : uses) {
    EXPECT_NE(use.script.find(use.text), std::string_view::npos) << use.text;
  }
}

}  // namespace
}  // namespace tavrolinde::bridge
