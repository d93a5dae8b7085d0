#pragma once

// Identifiers shared by the shell's layers and its injected scripts. They are fixed for the
// build; the scripts receive them from the C++ side (rendering) or use the same literal text, and
// a test checks the two agree.

#include <string_view>

namespace tavrolinde::names {

// Request headers of the custom-scheme transport.
inline constexpr std::string_view callback_header = "X-Tavrolinde-Callback";
inline constexpr std::string_view error_header = "X-Tavrolinde-Error";
inline constexpr std::string_view invoke_key_header = "X-Tavrolinde-Key";
// Response header that says whether the body is a result ("ok") or a rejection ("error").
inline constexpr std::string_view outcome_header = "X-Tavrolinde-Outcome";
// Header read by the channel plug-in's fetch command.
inline constexpr std::string_view channel_id_header = "X-Tavrolinde-Channel";

// Field of the message-channel form that carries the invoke key.
inline constexpr std::string_view invoke_key_field = "invokeKey";

// The one word that starts the header-format error texts.
inline constexpr std::string_view error_text_prefix = "Bridge";

// Bridge scheme name; where page script addresses it is bridge::bridge_url_prefix().
inline constexpr std::string_view bridge_scheme = "ipc";
// The shell's own content scheme; the web view reaches it at <name>.localhost. It serves nothing.
inline constexpr std::string_view content_scheme = "shellapp";

// Channel plug-in and its fetch command, the one plug-in command that needs no grant.
inline constexpr std::string_view channel_plugin = "channel";
inline constexpr std::string_view channel_fetch_command = "plugin:channel|fetch";

// Name of the WebKitGTK script message handler that stands for the host message channel
// (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view message_handler = "tavrolindeIpc";

// Page-side globals.
inline constexpr std::string_view bridge_object = "__tavrolindeBridge";
inline constexpr std::string_view api_object = "tavrolinde";
inline constexpr std::string_view presence_flag = "__tavrolindeShell";
inline constexpr std::string_view serialize_key = "__tavrolindeToBridge";
inline constexpr std::string_view event_internals = "__tavrolindeEventInternals";
inline constexpr std::string_view pattern_member = "servingPattern";
inline constexpr std::string_view drag_region_attribute = "data-tavrolinde-drag-region";

}  // namespace tavrolinde::names
