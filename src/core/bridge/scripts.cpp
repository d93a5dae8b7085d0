/*
 * Renders the JavaScript for a web view's documents by filling embedded templates with platform
 * values, the invoke key and window labels. Values go in as template_expression text and script
 * pieces verbatim, both through fill_placeholders. The PageScripts constructor renders the parts
 * that do not depend on a web view. for_webview then fills in the labels, puts the list in order
 * and wraps each entry in the top-document guard.
 */
#include "core/bridge/scripts.hpp"

#include <array>

#include "core/base/names.hpp"
#include "tavrolinde/embedded/bridge_scripts.hpp"

namespace tavrolinde::bridge {

namespace scripts = embedded::scripts;

// The separators end up in the path plug-in's script, address_form in the core bundle,
// message_channel in the channel script, and os_name and call_transport in the IPC sender.
ScriptPlatform webview2_script_platform() {
  return ScriptPlatform{.os_name = "windows",
                        .path_separator = "\\",
                        .path_delimiter = ";",
                        .address_form = platform::BridgeAddressForm::localhost_subdomain,
                        .message_channel = platform::MessageChannel::webview2,
                        .call_transport = platform::CallTransport::host_messages};
}

ScriptPlatform webkit_script_platform() {
  return ScriptPlatform{.os_name = "linux",
                        .path_separator = "/",
                        .path_delimiter = ":",
                        .address_form = platform::BridgeAddressForm::own_scheme,
                        .message_channel = platform::MessageChannel::webkit,
                        .call_transport = platform::CallTransport::bridge_requests};
}

// `copied` is the end of the source text already dealt with, and `at` is the next "__" that might
// start a placeholder. Placeholders must therefore begin with "__" to be found, and one that has
// no fill stays in the output as it is.
std::string fill_placeholders(std::string_view text, std::span<const Fill> fills) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t at = text.find("__");
  while (at != std::string_view::npos) {
    const Fill* match = nullptr;
    // The first match in the order of `fills` wins, so a placeholder that is the beginning of
    // another has to come after the longer one.
    for (const Fill& fill : fills) {
      if (text.substr(at).starts_with(fill.placeholder)) {
        match = &fill;
        break;
      }
    }
    if (match == nullptr) {
      // One step, not two, because underscores can overlap: in "___RAW_a__" the "__" at 0 does not
      // match, but the one at 1 starts "__RAW_a__", and the underscore at 0 is kept as text.
      at = text.find("__", at + 1);
      continue;
    }
    out.append(text.substr(copied, at - copied));
    out.append(match->value);
    copied = at + match->placeholder.size();
    at = text.find("__", copied);
  }
  out.append(text.substr(copied));
  return out;
}

std::string template_expression(const nlohmann::json& value) {
  // Labels and other values come from the shell's own configuration, but a byte sequence that
  // is not UTF-8 must not throw here: it is written as U+FFFD.
  const std::string json = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The text is read twice, first as a JavaScript literal and then as JSON, so the JSON's own
  // backslashes need a second layer. The value a\b is "a\\b" in JSON and "a\\\\b" in the literal;
  // it's becomes "it\'s". Line breaks inside strings are already escaped by dump(), so none can
  // end the literal early.
  std::string out = "JSON.parse('";
  // The wrapper takes 14 characters, which leaves room for two escapes; more of them only make the
  // string grow.
  out.reserve(json.size() + 16);
  for (char c : json) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out += "')";
  return out;
}

std::string top_document_only(std::string_view script) {
  // `window` and `top` are unforgeable: no page code, not even code a same-origin parent ran in
  // a frame's first empty document, can redefine them or shadow them with a global binding. A
  // fenced frame is a top of its own: `window.fence` marks it.
  std::string out = "if (window === window.top && !window.fence) {\n";
  // The line break after the script keeps a closing // comment in it from swallowing the brace.
  // Inside this block the script's let, const and class names are local to it, while var still
  // reaches the enclosing scope.
  out.append(script);
  out += "\n}\n";
  return out;
}

std::string wrap_plugin_script(std::string_view script) {
  std::string out = "(function () { ";
  out.append(script);
  // This goes on the script's last line, so a script must not end in a // comment without a line
  // break.
  out += " })();";
  return out;
}

namespace {

std::string json_string(std::string_view text) {
  // Building the value from a std::string makes it a JSON string whatever it contains: the text
  // true stays "true" and is not parsed as a boolean.
  return template_expression(nlohmann::json(std::string(text)));
}

// The payload encoder goes in verbatim, the other four values as expressions. Inserted text is not
// searched again, so a placeholder inside the encoder would stay unfilled.
std::string render_ipc_sender(const ScriptPlatform& platform, std::string_view invoke_key) {
  const std::array fills{
      Fill{"__RAW_process_ipc_message_fn__", std::string(scripts::payload_encoder_js)},
      Fill{"__TEMPLATE_os_name__", json_string(platform.os_name)},
      Fill{"__TEMPLATE_fetch_channel_data_command__", json_string(names::channel_fetch_command)},
      Fill{"__TEMPLATE_invoke_key__", json_string(invoke_key)},
      Fill{"__TEMPLATE_call_transport__",
           json_string(platform.call_transport == platform::CallTransport::bridge_requests
                           ? "request"
                           : "message")},
  };
  return fill_placeholders(scripts::ipc_sender_js, fills);
}

std::string render_core_bundle(const ScriptPlatform& platform, bool freeze_prototype) {
  // A list made up of pairs that start with a string becomes a JSON object, here
  // {"pattern":"brownfield"}.
  const std::array pattern_fills{
      Fill{"__TEMPLATE_pattern__", template_expression({{"pattern", "brownfield"}})}};
  const std::array ipc_fills{Fill{"__TEMPLATE_isolation_origin__", json_string("")}};
  const std::array core_fills{
      // The shell's schemes are reached over plain http under WebView2.
      Fill{"__TEMPLATE_protocol_scheme__", json_string("http")},
      Fill{"__TEMPLATE_scheme_url_form__",
           json_string(platform.address_form == platform::BridgeAddressForm::own_scheme
                           ? "scheme"
                           : "subdomain")},
  };
  // The pattern, IPC and core scripts are filled before they go in, because this pass does not
  // look inside what it inserts. The freeze placeholder is listed even when the option is off,
  // with empty text, so that it does not remain in the bundle.
  const std::array bundle_fills{
      Fill{"__RAW_freeze_prototype__",
           freeze_prototype ? std::string(scripts::freeze_prototype_js) : std::string()},
      Fill{"__RAW_pattern_script__", fill_placeholders(scripts::pattern_js, pattern_fills)},
      Fill{"__RAW_ipc_script__", fill_placeholders(scripts::ipc_forwarder_js, ipc_fills)},
      Fill{"__RAW_core_script__", fill_placeholders(scripts::core_js, core_fills)},
      Fill{"__RAW_event_initialization_script__", std::string(scripts::event_dispatcher_js)},
  };
  return fill_placeholders(scripts::core_bundle_js, bundle_fills);
}

// Each script gets a function of its own, so their top-level declarations do not collide. Two
// application plug-ins give five entries: those two, then path, event and drag region.
std::vector<std::string> render_plugin_scripts(
    const ScriptPlatform& platform, std::span<const std::string_view> application_plugins) {
  const std::array path_fills{
      Fill{"__TEMPLATE_sep__", json_string(platform.path_separator)},
      Fill{"__TEMPLATE_delimiter__", json_string(platform.path_delimiter)},
  };
  const std::array event_fills{
      Fill{"__RAW_unregister_listener_function__", std::string(scripts::unregister_listener_js)}};
  // Registration order: the application's plug-ins (notification), then the built-in ones that
  // have a script.
  std::vector<std::string> out;
  for (std::string_view script : application_plugins) out.push_back(wrap_plugin_script(script));
  out.push_back(wrap_plugin_script(fill_placeholders(scripts::path_js, path_fills)));
  out.push_back(wrap_plugin_script(fill_placeholders(scripts::event_js, event_fills)));
  out.push_back(wrap_plugin_script(scripts::drag_region_js));
  return out;
}

// The property path from window to the host message channel.
nlohmann::json message_channel_path(const ScriptPlatform& platform) {
  // Plain strings, unlike pairs, make a JSON array, so the path arrives in the page as
  // ["chrome","webview"] or as the three WebKit names, outermost property first.
  if (platform.message_channel == platform::MessageChannel::webview2) {
    return {"chrome", "webview"};
  }
  return {"webkit", "messageHandlers", std::string(names::message_handler)};
}

std::string render_message_channel(const ScriptPlatform& platform) {
  const std::array fills{
      Fill{"__TEMPLATE_channel_path__", template_expression(message_channel_path(platform))}};
  return fill_placeholders(scripts::message_channel_js, fills);
}

}  // namespace

// Any form other than own_scheme gets the localhost host name. render_core_bundle makes the same
// choice for the page's scheme_url_form, so a new form needs a branch in both.
std::string bridge_url_prefix(platform::BridgeAddressForm form) {
  if (form == platform::BridgeAddressForm::own_scheme) {
    return std::string(names::bridge_scheme) + "://localhost/";
  }
  return "http://" + std::string(names::bridge_scheme) + ".localhost/";
}

// The application plug-in scripts are copied while being wrapped, so their text is needed only
// during this call. The global API scripts are kept as views, and their text must outlive this
// object.
PageScripts::PageScripts(const ScriptPlatform& platform, std::string_view invoke_key,
                         PageScriptOptions options)
    : message_channel_(render_message_channel(platform)),
      ipc_sender_(render_ipc_sender(platform, invoke_key)),
      core_bundle_(render_core_bundle(platform, options.freeze_prototype)),
      plugin_scripts_(render_plugin_scripts(platform, options.application_plugin_scripts)),
      global_api_scripts_(std::move(options.global_api_scripts)) {}

std::vector<std::string> PageScripts::for_webview(std::string_view window_label,
                                                  std::string_view webview_label) const {
  const std::array metadata_fills{
      Fill{"__TEMPLATE_window_label__", json_string(window_label)},
      Fill{"__TEMPLATE_webview_label__", json_string(webview_label)},
  };
  std::vector<std::string> list;
  // The five are the message channel, presence, IPC sender, metadata and core bundle. With three
  // plug-in scripts and two global API scripts that makes ten.
  list.reserve(5 + plugin_scripts_.size() + global_api_scripts_.size());
  // The entries are copies: the guard is added to them at the end, and the members stay unwrapped
  // for the next web view.
  list.push_back(message_channel_);
  list.emplace_back(scripts::presence_js);
  list.push_back(ipc_sender_);
  list.push_back(fill_placeholders(scripts::metadata_js, metadata_fills));
  list.push_back(core_bundle_);
  for (const std::string& script : plugin_scripts_) list.push_back(script);
  for (std::string_view script : global_api_scripts_) list.emplace_back(script);
  // The bridge belongs to the top-level document alone, whichever documents the engine runs
  // the scripts in (WebView2: every frame). A frame gets nothing: no bridge, no global API, no
  // replaced Notification, no key bound to anything.
  for (std::string& script : list) script = top_document_only(script);
  return list;
}

}  // namespace tavrolinde::bridge
