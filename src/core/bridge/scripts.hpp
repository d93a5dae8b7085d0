#pragma once

// The scripts the shell places into every document of a web view, rendered from the templates
// embedded at build time (src/core/bridge/scripts/*.js), with the application's plug-in scripts
// it is given (the notification layer's).
//
// Templates mark the places to fill with two kinds of placeholder: "__RAW_<name>__" takes a
// script text verbatim, "__TEMPLATE_<name>__" takes a JavaScript expression for a JSON value,
// written as JSON.parse('...').

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/platform.hpp"

namespace tavrolinde::bridge {

// What the scripts need to know about the web view they run in: told by the backend.
using platform::ScriptPlatform;

// Where page script sends bridge requests, up to the command: "http://ipc.localhost/" or
// "ipc://localhost/". The one place the bridge address is written.
std::string bridge_url_prefix(platform::BridgeAddressForm form);

// The two web view families the scripts are written for. A backend returns one of these from
// Platform::script_platform(); tools and tests pick the one they stand in for.
// WebView2: the bridge under a reserved http host, the chrome.webview channel, backslash paths.
ScriptPlatform webview2_script_platform();
// WebKitGTK: the bridge as a scheme of its own, a WebKit message handler, slash paths.
ScriptPlatform webkit_script_platform();

struct Fill {
  std::string_view placeholder;
  std::string value;  // the text that replaces it
};

// Replaces every occurrence of every placeholder in one pass, so text that a fill brings in is
// never searched for placeholders again.
std::string fill_placeholders(std::string_view text, std::span<const Fill> fills);

// JSON.parse('J2'), J2 being the value's JSON text with every backslash and every single quote
// preceded by a backslash.
std::string template_expression(const nlohmann::json& value);

// "(function () { " + script + " })();"
std::string wrap_plugin_script(std::string_view script);

// The script, run only when the document is a top-level one (not a frame's, nor a fenced
// frame's); anywhere else it does nothing at all.
std::string top_document_only(std::string_view script);

struct PageScriptOptions {
  bool freeze_prototype = false;
  // The application's plug-in scripts (notification), each run in a function of its own,
  // before the built-in plug-ins' scripts.
  std::vector<std::string_view> application_plugin_scripts;
  // The global API object script (bridge::global_api_script()), then the application's
  // namespaces on it; empty when the configuration turns the global API off.
  std::vector<std::string_view> global_api_scripts;
};

// Everything that is the same for every web view of the process, rendered once at start-up.
// The invoke key is written into the IPC sender text and nowhere else.
class PageScripts {
 public:
  PageScripts(const ScriptPlatform& platform, std::string_view invoke_key,
              PageScriptOptions options);

  // The ordered list for one web view: message channel, presence, IPC sender, metadata, core
  // bundle, the plug-in scripts (notification, path, event, window), the global API scripts;
  // each runs in top-level documents only (top_document_only).
  std::vector<std::string> for_webview(std::string_view window_label,
                                       std::string_view webview_label) const;

 private:
  std::string message_channel_;
  std::string ipc_sender_;
  std::string core_bundle_;
  std::vector<std::string> plugin_scripts_;
  std::vector<std::string_view> global_api_scripts_;
};

}  // namespace tavrolinde::bridge
