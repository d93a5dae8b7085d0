#pragma once

// What a command handler sees and what it answers: the vocabulary shared by the message
// handler, the plug-ins and the two transports.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "core/platform/platform.hpp"

namespace tavrolinde::bridge {

class WebViewTarget;

// A request body that arrived as raw bytes (content type application/octet-stream).
struct RawBytes {
  std::string bytes;
  friend bool operator==(const RawBytes&, const RawBytes&) = default;
};

// The payload of one call.
using Body = std::variant<nlohmann::json, RawBytes>;

// Every command ends with exactly one of these.
class CommandResponse {
 public:
  enum class Kind { ok_json, ok_bytes, rejection };

  static CommandResponse ok(const nlohmann::json& value);
  // The text must already be serialised JSON.
  static CommandResponse ok_json_text(std::string json_text);
  static CommandResponse ok_bytes(std::string bytes);
  static CommandResponse reject(const nlohmann::json& value);
  // A rejection whose value is the JSON string holding the message.
  static CommandResponse reject_message(std::string_view message);

  Kind kind() const { return kind_; }
  bool is_ok() const { return kind_ != Kind::rejection; }
  // JSON text for ok_json and rejection, the bytes for ok_bytes.
  const std::string& data() const& { return data_; }
  std::string&& data() && { return std::move(data_); }

 private:
  CommandResponse(Kind kind, std::string data) : kind_(kind), data_(std::move(data)) {}
  Kind kind_;
  std::string data_;
};

// One call as the command handler receives it.
struct Invocation {
  std::string command;       // the whole command string as received
  std::string plugin;        // plug-in name; empty for an application command
  std::string command_name;  // without the "plugin:<name>|" part
  Body body;
  platform::Headers headers;  // custom scheme: every request header; messages: options.headers
  std::shared_ptr<WebViewTarget> webview;
};

// Serialises JSON for the wire. Never throws: strings that are not valid UTF-8 are written
// with U+FFFD in place of the bad bytes.
std::string to_json_text(const nlohmann::json& value);

}  // namespace tavrolinde::bridge
