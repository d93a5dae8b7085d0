/*
 * Checks how a page's URL, a command name and the window and web view labels lead to a grant or a
 * refusal. A URL is parsed, classified as a local or remote origin, and resolved against the allow
 * and deny tables, which yields pointers to the grant entries that survive. The tables come from
 * the application's own configuration and are built once for the whole run; tests that need other
 * rules fill a separate AccessTables and leave the shared one untouched. Further tests cover which
 * commands the check applies to, how remote patterns match, and the permission manifests, which
 * name commands without granting them.
 */
#include "core/access/access.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/base/names.hpp"
#include "core/config/app_context.hpp"
#include "core/url/url_pattern.hpp"
#include "tavrolinde/build_settings.hpp"

namespace tavrolinde::access {
namespace {

const std::string host(build::service_host);
// With a development URL the front-end URL is that URL; the service host's own pages are then
// remote and reach the same commands through the second grant entry instead of the first.
const bool dev_build = !build::dev_url.empty();

// The function-local static is built on the first call and lives until the program ends, so
// references and entry pointers taken from it stay valid across tests.
const AccessTables& tables() {
  static const auto built = build_access_tables(config::build_app_context().config);
  return *built;
}

// A URL that does not parse records a test failure and yields an empty Url, so the caller still
// runs on. EXPECT is needed here because ASSERT macros return without a value and cannot be used
// in a function that returns one.
url::Url parsed(const std::string& text) {
  Result<url::Url> url = url::parse(text);
  EXPECT_TRUE(url) << text;
  return url ? *url : url::Url{};
}

RequestOrigin origin_of(const std::string& text) {
  return classify_origin(parsed(text), tables());
}

// The sample command of most tests, spelled exactly as its key in the allow table.
const std::string notify = "plugin:notification|notify";

TEST(AccessOrigin, ClassifiesPagesInRuleOrder) {
  struct Case {
    std::string url;
    bool local;
  };
  // Not const, because the rows for the front-end URL depend on the build and are appended below.
  // The rows listed here hold in both kinds of build.
  std::vector<Case> cases = {
      // the shell's own content host, either scheme, any port
      {"http://shellapp.localhost/", true},
      {"https://shellapp.localhost:8443/index.html", true},
      {"http://SHELLAPP.localhost/x", true},
      {"ftp://shellapp.localhost/", false},
      // the bridge scheme's host serves no content: not a registered content scheme
      {"http://ipc.localhost/", false},
      // other hosts, other schemes
      {"http://" + host + "/board", false},
      {"https://www." + host + "/board", false},
      {"https://app." + host + "/", false},
      {"https://" + host + ".evil.example/", false},
      {"https://" + host + ":8443/", false},
      {"https://" + host + "./", false},
      {"wss://" + host + "/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
  };
  if (!dev_build) {
    // Same scheme, host and port as the front-end URL "https://<host>/": any path, the explicit
    // default port, the Origin header's form without a path, and any letter case of the host.
    for (const std::string& url :
         {"https://" + host + "/board", "https://" + host + ":443/", "https://" + host,
          "https://" + host + "/a/b?c#d", "HTTPS://" + host + "/"}) {
      cases.push_back({url, true});
    }
  } else {
    cases.push_back({std::string(build::dev_url), true});
    cases.push_back({std::string(build::dev_url) + "board?x#y", true});
  }
  for (const Case& c : cases) {
    const RequestOrigin origin = origin_of(c.url);
    EXPECT_EQ(origin.is_local(), c.local) << c.url;
    // A remote origin must carry the complete page URL, since remote grant patterns are matched
    // against it. Comparing href() on both sides compares normalized forms, so letter case in the
    // host or a default port makes no difference.
    if (origin.is_remote()) {
      EXPECT_EQ(origin.remote_url()->href(), parsed(c.url).href());
    }
  }
}

// A registered scheme "assets" makes the host "assets.localhost" local under http and https and on
// any port. An unregistered name such as "other" stays remote although it also ends in
// ".localhost".
TEST(AccessOrigin, RegisteredContentSchemesAreLocal) {
  AccessTables custom;
  custom.content_scheme = "shellapp";
  custom.registered_content_schemes = {"assets"};
  EXPECT_TRUE(classify_origin(parsed("http://assets.localhost/logo.png"), custom).is_local());
  EXPECT_TRUE(classify_origin(parsed("https://assets.localhost:9/"), custom).is_local());
  EXPECT_FALSE(classify_origin(parsed("http://other.localhost/"), custom).is_local());
  // Without a front-end URL, rule 2 compares against the shell's own origin.
  EXPECT_TRUE(classify_origin(parsed("http://shellapp.localhost/"), custom).is_local());
  EXPECT_FALSE(classify_origin(parsed("http://example.com/"), custom).is_local());
}

// The decision for one request: no access (-1), or the index of the first surviving entry.
int decision(const std::string& command, const std::string& window, const std::string& url) {
  const AccessResolution resolution =
      resolve_access(tables(), command, window, "main", origin_of(url));
  // Leaving here also protects the lines below: at() throws for a command that has no key, and
  // front() needs at least one surviving entry.
  if (!resolution) return -1;
  const std::vector<GrantEntry>& entries = tables().allow.at(command);
  // The granted pointers point into this very vector, so subtracting its start gives the index. In
  // the shared tables 0 is the local entry, 1 the bare service host and 2 its www host.
  return static_cast<int>(resolution.granted.front() - entries.data());
}

TEST(AccessResolution, MatrixOfOriginsCommandsAndWindows) {
  // Without a development URL the service host is the front end, so its pages are local and match
  // entry 0. With one they are remote and match entry 1 by pattern. The www host is a different
  // host from the bare one, hence index 2 in its rows.
  const int local_entry = dev_build ? 1 : 0;  // the bare service host's pages
  struct Case {
    std::string command;
    std::string window;
    std::string url;
    int expected;
  };
  const std::vector<Case> cases = {
      {notify, "main", "https://" + host + "/board", local_entry},
      {notify, "main", "https://" + host + ":443/board", local_entry},
      {notify, "main", "https://" + host, local_entry},
      {notify, "main", "https://www." + host + "/board", 2},
      {notify, "main", "https://www." + host + "/any/path?q=1#h", 2},
      {notify, "main", "http://shellapp.localhost/", 0},
      // refused: plain http, other subdomains, look-alike hosts, other ports
      {notify, "main", "http://" + host + "/board", -1},
      {notify, "main", "http://www." + host + "/board", -1},
      {notify, "main", "https://app." + host + "/board", -1},
      {notify, "main", "https://www.www." + host + "/", -1},
      {notify, "main", "https://" + host + ".evil.example/", -1},
      {notify, "main", "https://evil.example/" + host, -1},
      {notify, "main", "https://" + host + ":8443/", -1},
      {notify, "main", "https://www." + host + ":8443/", -1},
      {notify, "main", "about:blank", -1},
      // refused: windows other than "main"
      {notify, "Main", "https://" + host + "/board", -1},
      {notify, "main2", "https://" + host + "/board", -1},
      {notify, "", "https://www." + host + "/board", -1},
      {notify, "settings", "http://shellapp.localhost/", -1},
      // refused: commands outside the grant, exact byte keys only
      {"plugin:notification|listChannels", "main", "https://" + host + "/board", -1},
      {"plugin:notification", "main", "https://" + host + "/board", -1},
      {"Plugin:notification|notify", "main", "https://www." + host + "/board", -1},
      {"plugin:notification|notify ", "main", "https://" + host + "/board", -1},
      {"plugin:window|is_maximized", "main", "https://" + host + "/board", -1},
      {"plugin:event|listen", "main", "https://" + host + "/board", -1},
      {"plugin:app|version", "main", "https://" + host + "/board", -1},
      {"plugin:window|start_dragging", "main", "http://shellapp.localhost/", -1},
      {std::string(names::channel_fetch_command), "main", "https://" + host, -1},
  };
  // Both the command and the window label are compared with case and length intact: "Main",
  // "main2" and a command with a trailing space all end in -1.
  for (const Case& c : cases) {
    EXPECT_EQ(decision(c.command, c.window, c.url), c.expected)
        << c.command << " from " << c.url << " in window '" << c.window << "'";
  }
}

TEST(AccessResolution, AllSixteenNotificationCommandsAndNothingElse) {
  const std::set<std::string> expected = {"batch",
                                          "cancel",
                                          "check_permissions",
                                          "create_channel",
                                          "delete_channel",
                                          "get_active",
                                          "get_pending",
                                          "is_permission_granted",
                                          "list_channels",
                                          "notify",
                                          "permission_state",
                                          "register_action_types",
                                          "register_listener",
                                          "remove_active",
                                          "request_permission",
                                          "show"};
  // Collects the command names found in the table. Comparing whole sets at the end catches a
  // missing command as well as an extra one.
  std::set<std::string> keys;
  for (const auto& [command, entries] : tables().allow) {
    // Must hold before the substr below, which cuts off the 20 characters of the prefix and would
    // throw on a shorter key. "plugin:notification|notify" leaves "notify".
    ASSERT_TRUE(command.starts_with("plugin:notification|")) << command;
    keys.insert(command.substr(std::string("plugin:notification|").size()));
    // Stops the test before entries[0] to entries[2] are read out of range. The order checked next
    // is the one the expected indices of the matrix test rely on.
    ASSERT_EQ(entries.size(), 3u) << command;
    EXPECT_EQ(entries[0].context.kind, ExecutionContext::Kind::local);
    EXPECT_EQ(entries[1].context.pattern_text, "https://" + host);
    EXPECT_EQ(entries[2].context.pattern_text, "https://www." + host);
    for (const GrantEntry& entry : entries) {
      ASSERT_EQ(entry.window_patterns.size(), 1u);
      EXPECT_EQ(entry.window_patterns[0].text(), "main");
      // With no web view patterns, the window label "main" alone decides whether an entry fits.
      EXPECT_TRUE(entry.webview_patterns.empty());
    }
    // The www page is used because it goes through the remote pattern of entry 2, so this also
    // proves that each command is reachable from a remote page.
    EXPECT_TRUE(resolve_access(tables(), command, "main", "main",
                               origin_of("https://www." + host + "/board")));
  }
  EXPECT_EQ(keys, expected);
  // With no deny entries, the results of the tests on the shared tables depend on the allow
  // entries alone.
  EXPECT_TRUE(tables().deny.empty());
}

TEST(AccessResolution, DenyEntriesWinAndSurvivorsKeepTableOrder) {
  AccessTables custom;
  custom.content_scheme = "shellapp";
  custom.allow = tables().allow;
  // A second local entry for another window: only the matching entries survive, in order.
  GrantEntry other_window = custom.allow.at(notify)[0];
  // "m*" also matches "main", so the copy, appended as index 3, survives next to entry 0. Entries
  // 1 and 2 are for remote pages and drop out for a local origin.
  other_window.window_patterns = {*url::Glob::compile("m*")};
  custom.allow.at(notify).push_back(other_window);
  const RequestOrigin local = RequestOrigin::local();
  AccessResolution both = resolve_access(custom, notify, "main", "", local);
  ASSERT_EQ(both.granted.size(), 2u);
  // Addresses are compared, not contents, which shows that the result refers to the caller's
  // table. The push_back has to come before the resolve, as growing the vector could move the
  // entries and leave these pointers dangling.
  EXPECT_EQ(both.granted[0], &custom.allow.at(notify)[0]);
  EXPECT_EQ(both.granted[1], &custom.allow.at(notify)[3]);
  // A web view pattern alone is enough.
  custom.allow.at(notify)[3].window_patterns.clear();
  custom.allow.at(notify)[3].webview_patterns = {*url::Glob::compile("board-*")};
  // Entry 0 still asks for window "main" and fails for "side", so the one survivor is entry 3,
  // matched through its web view label. With the label "other" below, nothing is left.
  EXPECT_EQ(resolve_access(custom, notify, "side", "board-1", local).granted.size(), 1u);
  EXPECT_FALSE(resolve_access(custom, notify, "side", "other", local));

  // An entry with no patterns set is enough to refuse the command, even though allow entries still
  // match it. Deny is keyed by command, so "show" keeps its grant.
  custom.deny[notify] = {GrantEntry{}};
  EXPECT_FALSE(resolve_access(custom, notify, "main", "main", local));
  EXPECT_TRUE(resolve_access(custom, "plugin:notification|show", "main", "main", local));
}

TEST(AccessCoverage, PluginCommandsAlwaysAppCommandsOnlyWhenRemote) {
  const RequestOrigin local = RequestOrigin::local();
  const RequestOrigin remote = RequestOrigin::remote(parsed("https://example.com/"));
  struct Case {
    std::string command;
    bool covered_local;
    bool covered_remote;
  };
  // A command is covered if it starts with "plugin:" or comes from a remote page. The channel
  // fetch command is exempt from both, but by its exact name: one added "x" brings it back under
  // the check. The prefix is case-sensitive, so "Plugin:" counts as an app command and is not
  // covered for a local page.
  const Case cases[] = {
      {notify, true, true},
      {"plugin:notification", true, true},
      {"plugin:window|is_maximized", true, true},
      {std::string(names::channel_fetch_command), false, false},
      {std::string(names::channel_fetch_command) + "x", true, true},
      {"Plugin:notification|notify", false, true},
      {"greet", false, true},
      {"", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(access_check_covers(c.command, local), c.covered_local) << c.command;
    EXPECT_EQ(access_check_covers(c.command, remote), c.covered_remote) << c.command;
  }
  EXPECT_EQ(not_allowed_message("plugin:app|version"),
            "Command plugin:app|version not allowed by ACL");
}

TEST(AccessRemotePattern, MatchesEveryPathOfExactlyTheHost) {
  struct Case {
    std::string pattern;
    std::string url;
    bool matches;
  };
  // A pattern with no path, or with just "/", accepts every path, while "/board" accepts that path
  // and nothing below it. Query, fragment and user info do not affect the match, but scheme, host
  // and port must agree; ":443" is the https default and so equals no port.
  const Case cases[] = {
      {"https://example.com", "https://example.com/", true},
      {"https://example.com", "https://example.com/board?x=1#top", true},
      {"https://example.com", "https://EXAMPLE.com:443/a", true},
      {"https://example.com", "http://example.com/", false},
      {"https://example.com", "https://sub.example.com/", false},
      {"https://example.com", "https://example.com:8443/", false},
      {"https://example.com", "https://user:pw@example.com/", true},
      {"https://example.com/", "https://example.com/deep/path", true},
      {"https://example.com/board", "https://example.com/board", true},
      {"https://example.com/board", "https://example.com/board/x", false},
      {"https://example.com/board", "https://example.com/board?q#h", true},
  };
  for (const Case& c : cases) {
    Result<std::shared_ptr<const url::UrlPattern>> pattern = compile_remote_pattern(c.pattern);
    // The streamed message is evaluated only when the assertion fails, so error() is not read on a
    // successful result.
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    Result<bool> matched = (*pattern)->test(parsed(c.url));
    // Matching can itself fail, which is kept apart from a plain "no match": the result must be
    // present before its bool is compared.
    ASSERT_TRUE(matched) << matched.error().message;
    EXPECT_EQ(*matched, c.matches) << c.pattern << " against " << c.url;
  }
  // The space makes the host invalid, so compiling has to report an error instead of giving a
  // pattern that never matches.
  EXPECT_FALSE(compile_remote_pattern("https://exa mple.com"));
}

TEST(AccessManifests, ElevenGroupsOf358PermissionsWithTheNotificationDefaults) {
  const std::vector<PermissionManifest>& manifests = tables().manifests;
  ASSERT_EQ(manifests.size(), 11u);
  std::size_t total = 0;
  std::set<std::string> groups;
  for (const PermissionManifest& manifest : manifests) {
    groups.insert(manifest.group);
    total += manifest.permissions.size();
    // Guards the indexing below: command i owns the permissions at 2 * i and 2 * i + 1. For
    // "is_maximized" these are "allow-is-maximized" and "deny-is-maximized", with underscores
    // turned into dashes.
    ASSERT_EQ(manifest.permissions.size(), 2 * manifest.commands.size()) << manifest.group;
    for (std::size_t i = 0; i < manifest.commands.size(); ++i) {
      std::string dashed = manifest.commands[i];
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      EXPECT_EQ(manifest.permissions[2 * i], "allow-" + dashed);
      EXPECT_EQ(manifest.permissions[2 * i + 1], "deny-" + dashed);
    }
  }
  // Two permissions per command, so 358 stands for 179 commands over all groups.
  EXPECT_EQ(total, 358u);
  // Eleven distinct names among eleven manifests also means that no group appears twice.
  EXPECT_EQ(groups, (std::set<std::string>{"notification", "core", "core:app", "core:event",
                                           "core:image", "core:menu", "core:path", "core:resources",
                                           "core:tray", "core:webview", "core:window"}));
  // The notification manifest has to come first in the list; the assertion below stops the test if
  // another group is there.
  const PermissionManifest& notification = manifests.front();
  ASSERT_EQ(notification.group, "notification");
  ASSERT_EQ(notification.default_set.size(), 16u);
  EXPECT_NE(std::find(notification.default_set.begin(), notification.default_set.end(),
                      "allow-is-permission-granted"),
            notification.default_set.end());
  // The vocabulary covers what the global API's wrappers send.
  auto has = [&](const std::string& group, const std::string& command) {
    for (const PermissionManifest& manifest : manifests) {
      if (manifest.group == group) {
        return std::find(manifest.commands.begin(), manifest.commands.end(), command) !=
               manifest.commands.end();
      }
    }
    // An unknown group counts as not having the command, so a renamed group shows up as a failed
    // expectation.
    return false;
  };
  EXPECT_TRUE(has("core:window", "is_maximized"));
  EXPECT_TRUE(has("core:window", "start_dragging"));
  EXPECT_TRUE(has("core:window", "internal_toggle_maximize"));
  EXPECT_TRUE(has("core:event", "listen"));
  EXPECT_TRUE(has("core:app", "version"));
  EXPECT_TRUE(has("core:resources", "close"));
}

TEST(AccessManifests, TheVocabularyGrantsNothingByItself) {
  // Every command the vocabulary names, from the board page in the main window: only the
  // notification group's commands are granted, because the capability grants them, not because
  // the vocabulary lists them.
  const std::string board = "https://" + host + "/board";
  // Either way this stands for the board page: it is local when the service host is the front end,
  // and remote, matched by entry 1, when a development URL is set.
  const RequestOrigin origin = dev_build ? origin_of(board) : RequestOrigin::local();
  // A group without a colon is kept whole: find returns npos, and npos + 1 wraps to 0, so
  // "notification" stays as it is while "core:window" gives "window".
  for (const PermissionManifest& manifest : tables().manifests) {
    // "core:window" names the commands of the plug-in "window".
    const std::string plugin = manifest.group.substr(manifest.group.find(':') + 1);
    for (const std::string& name : manifest.commands) {
      const std::string command = "plugin:" + plugin + "|" + name;
      // The expected value is true for the notification group and false for the other ten, so a
      // grant that slips in for any listed command fails here under its full name.
      EXPECT_EQ(resolve_access(tables(), command, "main", "main", origin).allowed(),
                manifest.group == "notification")
          << command;
    }
  }
}

}  // namespace
}  // namespace tavrolinde::access
