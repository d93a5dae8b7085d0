/*
 * Builds the access tables that resolve_access later reads. The fixed vocabulary of groups and
 * commands becomes manifests, and the references of one built-in capability are expanded through
 * those manifests into command strings such as "plugin:notification|show". Each granted command
 * then receives the same list of grant entries: one for local pages and one for each remote
 * pattern that compiles. References and patterns that cannot be resolved are dropped without an
 * error, so a mistake here shows up as a refused command. The finished tables are handed out as
 * const and shared.
 */
#include "core/access/tables.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "core/base/names.hpp"
#include "core/config/app_context.hpp"
#include "core/url/url_pattern.hpp"

namespace tavrolinde::access {
namespace {

// Command names are spelled with underscores, as they travel in requests. A name in defaults must
// also stand in commands, because granted_commands looks for it there and passes over one it
// cannot find.
struct GroupVocabulary {
  std::string_view group;
  // An initializer_list does not own its elements. These lists stay valid because the table is at
  // namespace scope, which gives their backing arrays the same lifetime; one built inside a
  // function and kept afterwards would dangle.
  std::initializer_list<std::string_view> commands;
  // Commands whose allow- permissions make up the group's default set.
  std::initializer_list<std::string_view> defaults;
};

// The notification plug-in, and the built-in groups whose commands the global API object's
// namespaces (app, event, image, menu, path, resources, tray, webview, window) can send.
const GroupVocabulary vocabulary[] = {
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"},
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"core", {}, {}},
    {"core:app",
     {"version", "name", "identifier", "shell_version", "app_show", "app_hide",
      "default_window_icon", "set_app_theme", "fetch_data_store_identifiers", "remove_data_store",
      "bundle_type", "register_listener", "remove_listener"},
     {"version", "name", "identifier", "shell_version"}},
    {"core:event",
     {"listen", "unlisten", "emit", "emit_to"},
     {"listen", "unlisten", "emit", "emit_to"}},
    {"core:image",
     {"new", "from_bytes", "from_path", "rgba", "size"},
     {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"core:menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu",
      "set_as_help_menu",
      "is_checked",
      "set_checked",
      "set_icon"},
     {"items", "get", "text", "is_enabled", "is_checked"}},
    {"core:path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"},
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"core:resources", {"close"}, {"close"}},
    {"core:tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
     {"get_by_id"}},
    {"core:webview",
     {"get_all_webviews", "create_webview", "create_webview_window", "webview_position",
      "webview_size", "print", "reparent", "set_webview_size", "set_webview_position",
      "set_webview_focus", "set_webview_zoom", "webview_close", "webview_show", "webview_hide",
      "clear_all_browsing_data", "set_webview_background_color", "set_webview_auto_resize"},
     {"get_all_webviews", "webview_position", "webview_size"}},
    {"core:window",
     {"get_all_windows",
      "create",
      "scale_factor",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_maximizable",
      "is_minimizable",
      "is_closable",
      "is_visible",
      "is_enabled",
      "is_always_on_top",
      "title",
      "theme",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "available_monitors",
      "cursor_position",
      "center",
      "request_user_attention",
      "set_enabled",
      "set_resizable",
      "set_maximizable",
      "set_minimizable",
      "set_closable",
      "set_title",
      "maximize",
      "unmaximize",
      "toggle_maximize",
      "internal_toggle_maximize",
      "minimize",
      "unminimize",
      "show",
      "hide",
      "close",
      "destroy",
      "set_decorations",
      "set_shadow",
      "set_effects",
      "set_always_on_top",
      "set_always_on_bottom",
      "set_content_protected",
      "set_size",
      "set_min_size",
      "set_max_size",
      "set_size_constraints",
      "set_position",
      "set_fullscreen",
      "set_simple_fullscreen",
      "set_focus",
      "set_focusable",
      "set_skip_taskbar",
      "set_cursor_grab",
      "set_cursor_visible",
      "set_cursor_icon",
      "set_cursor_position",
      "set_ignore_cursor_events",
      "start_dragging",
      "start_resize_dragging",
      "set_progress_bar",
      "set_badge_count",
      "set_badge_label",
      "set_overlay_icon",
      "set_icon",
      "set_visible_on_all_workspaces",
      "set_background_color",
      "set_title_bar_style",
      "set_theme",
      "is_visible_on_all_workspaces",
      "activity_name",
      "scene_identifier",
      "set_prevent_overflow",
      "is_content_protected",
      "set_traffic_light_position"},
     {"get_all_windows",
      "scale_factor",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_maximizable",
      "is_minimizable",
      "is_closable",
      "is_visible",
      "is_enabled",
      "title",
      "theme",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "available_monitors",
      "cursor_position"}},
};

// Underscores become hyphens in the command part alone, since the replacement starts after the
// action and its hyphen: "allow" and "is_focused" give "allow-is-focused". The mapping is not
// reversible, so granted_commands goes from command to permission and compares there.
std::string permission_name(std::string_view action, std::string_view command) {
  std::string name = std::string(action) + "-" + std::string(command);
  std::replace(name.begin() + static_cast<std::ptrdiff_t>(action.size()) + 1, name.end(), '_', '-');
  return name;
}

// "core:window" commands travel as "plugin:window|...", "notification" ones as
// "plugin:notification|...".
std::string command_string(std::string_view group, std::string_view command) {
  // Cuts the five characters of "core:", so "core:window" with "set_title" gives
  // "plugin:window|set_title". The result must equal the requested command byte for byte, as
  // resolve_access looks it up by exact key.
  if (group.starts_with("core:")) group.remove_prefix(5);
  return "plugin:" + std::string(group) + "|" + std::string(command);
}

// The capability compiled in.
struct Capability {
  // Glob texts for window labels. build_access_tables fills this struct by position, so a change
  // in the order of the fields has to be made there too.
  std::vector<std::string> windows;
  // Glob texts for web view labels. A match here or in windows is enough; with both lists empty no
  // request could match.
  std::vector<std::string> webviews;
  // Whether the shell's own pages get a grant entry.
  bool local = true;
  // URL pattern texts, each of which becomes a grant entry of its own.
  std::vector<std::string> remote_urls;
  // References such as "notification:default", resolved by granted_commands.
  std::vector<std::string> permissions;
};

// Turns "group:permission" references into command strings by way of the manifests.
std::vector<std::string> granted_commands(const std::vector<PermissionManifest>& manifests,
                                          const std::vector<std::string>& references) {
  std::vector<std::string> commands;
  for (const std::string& reference : references) {
    // Searches from the end because group names can contain a colon themselves:
    // "core:window:allow-show" splits into "core:window" and "allow-show".
    const std::size_t colon = reference.rfind(':');
    if (colon == std::string::npos) continue;
    const std::string group = reference.substr(0, colon);
    const std::string permission = reference.substr(colon + 1);
    const auto manifest = std::find_if(manifests.begin(), manifests.end(),
                                       [&](const auto& m) { return m.group == group; });
    // An unknown group adds nothing and the remaining references are still handled.
    if (manifest == manifests.end()) continue;
    // "default" stands for the manifest's whole default set, while another name is taken as a
    // single permission.
    const std::vector<std::string> wanted =
        permission == "default" ? manifest->default_set : std::vector<std::string>{permission};
    for (const std::string& allow : wanted) {
      for (const std::string& command : manifest->commands) {
        // Both sides are compared in their hyphenated form, but the command is emitted with its
        // underscores: "allow-get-active" finds "get_active" and yields
        // "plugin:notification|get_active". Since the name is built with "allow", a deny-
        // permission matches nothing here. Overlapping references can add a command twice, which
        // is harmless to the caller because it assigns by key.
        if (permission_name("allow", command) == allow) {
          commands.push_back(command_string(group, command));
        }
      }
    }
  }
  return commands;
}

}  // namespace

// Returns a new list on each call, in vocabulary order. The texts are copied, so a manifest does
// not depend on the static table.
std::vector<PermissionManifest> permission_manifests() {
  std::vector<PermissionManifest> manifests;
  for (const GroupVocabulary& entry : vocabulary) {
    PermissionManifest manifest;
    manifest.group = std::string(entry.group);
    for (std::string_view command : entry.commands) {
      manifest.commands.emplace_back(command);
      // Each command yields an allow and a deny permission, so the 16 notification commands give
      // 32 names.
      manifest.permissions.push_back(permission_name("allow", command));
      manifest.permissions.push_back(permission_name("deny", command));
    }
    for (std::string_view command : entry.defaults) {
      manifest.default_set.push_back(permission_name("allow", command));
    }
    manifests.push_back(std::move(manifest));
  }
  // The "core" group's default set gathers the defaults of the built-in groups.
  for (PermissionManifest& manifest : manifests) {
    if (manifest.group != "core") continue;
    for (const GroupVocabulary& entry : vocabulary) {
      // These entries are references to other groups, such as "core:app:default", and not allow-
      // names like those in the other default sets. The bare "core" group is left out because its
      // name lacks the colon.
      if (entry.group.starts_with("core:"))
        manifest.default_set.push_back(std::string(entry.group) + ":default");
    }
  }
  return manifests;
}

// Widens a URL text that names just a site so that it covers the pages below it, whatever their
// query or fragment. A text that cannot be parsed or compiled comes back as the error of that
// step.
Result<std::shared_ptr<const url::UrlPattern>> compile_remote_pattern(std::string_view text) {
  Result<url::UrlPatternInit> init = url::parse_constructor_string(text);
  if (!init) return Unexpected{init.error()};
  // A missing path, an empty one and a lone "/" are treated alike and become "*", while a longer
  // path such as "/docs" is kept and limits the match. Left as "/", the pattern would match the
  // root page alone.
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
    init->pathname.emplace(1, '*');
  // Without the wildcard, a page could lose its access as soon as its URL gained a query; the
  // fragment below is handled the same way.
  if (!init->search || init->search->empty()) init->search.emplace(1, '*');
  if (!init->hash || init->hash->empty()) init->hash.emplace(1, '*');
  Result<url::UrlPattern> pattern = url::UrlPattern::create(*init);
  if (!pattern) return Unexpected{pattern.error()};
  // Shared ownership lets the many copies of a grant entry point at one compiled pattern.
  return std::make_shared<const url::UrlPattern>(std::move(*pattern));
}

// Runs in a fixed order: the manifests first, then the grant entries, and last the allow table,
// which needs both. Nothing is added to the deny table here.
std::shared_ptr<const AccessTables> build_access_tables(const config::Configuration& config) {
  auto tables = std::make_shared<AccessTables>();
  tables->content_scheme = std::string(names::content_scheme);
  // A front-end URL that does not parse leaves the field unset, and classify_origin then works
  // without a front-end comparison.
  if (Result<url::Url> front_end = url::parse(config.front_end_url)) {
    tables->front_end_url = std::move(*front_end);
  }
  tables->manifests = permission_manifests();

  // The positional values are windows, webviews, local, remote_urls and permissions. The web view
  // list is empty, so access depends on the window label "main". The host is given twice because a
  // pattern for the bare host does not match its www form.
  const Capability capability{
      {"main"},
      {},
      true,
      {"https://" + config.service_host, "https://www." + config.service_host},
      {"notification:default"},
  };

  std::vector<GrantEntry> entries;
  auto globs = [](const std::vector<std::string>& patterns) {
    std::vector<url::Glob> compiled;
    for (const std::string& text : patterns) {
      // A glob that does not compile is left out, which can narrow a grant but not widen it.
      if (Result<url::Glob> glob = url::Glob::compile(text)) compiled.push_back(std::move(*glob));
    }
    return compiled;
  };
  // Holds the label patterns common to all entries. The remote entries below start as copies of
  // it, so a remote page must also be in a matching window, not just at a matching URL.
  GrantEntry base;
  base.window_patterns = globs(capability.windows);
  base.webview_patterns = globs(capability.webviews);
  // Pushed before the loop and with its context untouched, so the changes made for remote entries
  // do not reach it.
  if (capability.local) entries.push_back(base);
  for (const std::string& text : capability.remote_urls) {
    // A pattern that does not compile grants nothing (the service host is checked when the
    // build is configured, so this does not happen in practice).
    Result<std::shared_ptr<const url::UrlPattern>> pattern = compile_remote_pattern(text);
    if (!pattern) continue;
    GrantEntry entry = base;
    entry.context.kind = ExecutionContext::Kind::remote;
    // Keeps the text as configured, before compile_remote_pattern filled in wildcards.
    entry.context.pattern_text = text;
    entry.context.pattern = std::move(*pattern);
    entries.push_back(std::move(entry));
  }
  for (const std::string& command : granted_commands(tables->manifests, capability.permissions)) {
    // Each command gets its own copy of the list, and a repeated command overwrites its entry with
    // the same content. resolve_access hands out pointers into these vectors, so they must not
    // change once the tables are in use.
    tables->allow[command] = entries;
  }
  return tables;
}

}  // namespace tavrolinde::access
