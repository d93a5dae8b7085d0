/*
 * Reads calls posted as strings on the host message channel and writes the scripts that carry
 * answers back. find_message_key makes a streaming pass that stops at the key, so a caller can
 * check it before read_host_message parses the whole text. Both take an object with named fields
 * or an array of six values in fixed order. For answers, callback_script wraps JSON text in a
 * runCallback call, and callback_argument picks the form in which that text is embedded.
 */
#include "core/bridge/message_transport.hpp"

#include <optional>

#include "core/base/names.hpp"
#include "core/bridge/json_reader.hpp"

namespace tavrolinde::bridge {
namespace {

// In bytes of JSON text; a text of exactly 10240 bytes still goes in as a plain literal.
constexpr std::size_t parse_threshold = 10240;

std::string wrong_type(std::string_view field, std::string_view expected,
                       const nlohmann::json& value) {
  return "invalid type for field `" + std::string(field) + "`: expected " + std::string(expected) +
         ", found " + std::string(json_type_name(value));
}

Result<std::uint32_t> read_id(std::string_view field, const nlohmann::json& value) {
  // The unsigned test must come first, since is_number_integer is also true for unsigned values.
  // 4294967295 passes, 4294967296 gets the "does not fit" text, -1 falls to the second branch, and
  // 1.0, a float, ends in the type error.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= 0xFFFFFFFFULL) return static_cast<std::uint32_t>(number);
    return fail("invalid value for field `" + std::string(field) + "`: " + std::to_string(number) +
                " does not fit an unsigned 32-bit integer");
  }
  if (value.is_number_integer()) {
    return fail("invalid value for field `" + std::string(field) +
                "`: expected an unsigned 32-bit integer, found " +
                std::to_string(value.get<std::int64_t>()));
  }
  return Unexpected{Error{wrong_type(field, "an unsigned 32-bit integer", value)}};
}

Result<std::string> read_string(std::string_view field, const nlohmann::json& value) {
  if (!value.is_string()) return Unexpected{Error{wrong_type(field, "a string", value)}};
  return value.get<std::string>();
}

// Null options count as absent, and so do null headers. Headers are appended to out as they are
// read; after a failure out may hold some of them, and read_fields then discards it.
Result<void> read_options(const nlohmann::json& value, HostMessage& out) {
  if (value.is_null()) return {};
  if (!value.is_object()) return Unexpected{Error{wrong_type("options", "an object", value)}};
  if (auto headers = value.find("headers"); headers != value.end() && !headers->is_null()) {
    if (!headers->is_object()) {
      return Unexpected{Error{wrong_type("options.headers", "an object", *headers)}};
    }
    for (const auto& [name, header_value] : headers->items()) {
      if (!header_value.is_string()) {
        return Unexpected{Error{wrong_type("options.headers." + name, "a string", header_value)}};
      }
      out.request.headers.emplace_back(name, header_value.get<std::string>());
    }
  }
  // Set by the page on requests resent after the custom scheme failed. Every answer goes
  // through the callback ids, so the mark changes nothing beyond having to be a boolean.
  if (auto blocked = value.find("customProtocolIpcBlocked"); blocked != value.end()) {
    if (!blocked->is_boolean()) {
      return Unexpected{
          Error{wrong_type("options.customProtocolIpcBlocked", "a boolean", *blocked)}};
    }
  }
  return {};
}

// The six fields, in the order of the array form.
Result<HostMessage> read_fields(const nlohmann::json* cmd, const nlohmann::json* callback,
                                const nlohmann::json* error, nlohmann::json* payload,
                                const nlohmann::json* options, const nlohmann::json* key) {
  const std::string key_field(names::invoke_key_field);
  const std::pair<const nlohmann::json*, std::string_view> required[] = {{cmd, "cmd"},
                                                                         {callback, "callback"},
                                                                         {error, "error"},
                                                                         {payload, "payload"},
                                                                         {key, key_field}};
  // Presence is checked for all required fields before any type, so {"cmd":1} reports the missing
  // callback, not the wrong type of cmd. A field that is present with the value null passes here,
  // which makes a null payload valid; options may be absent.
  for (const auto& [member, name] : required) {
    if (member == nullptr) return fail("missing field `" + std::string(name) + "`");
  }
  HostMessage out;
  auto command = read_string("cmd", *cmd);
  if (!command) return Unexpected{std::move(command).error()};
  auto callback_id = read_id("callback", *callback);
  if (!callback_id) return Unexpected{std::move(callback_id).error()};
  auto error_id = read_id("error", *error);
  if (!error_id) return Unexpected{std::move(error_id).error()};
  if (options != nullptr) {
    if (auto read = read_options(*options, out); !read) return Unexpected{read.error()};
  }
  auto invoke_key = read_string(key_field, *key);
  if (!invoke_key) return Unexpected{std::move(invoke_key).error()};

  out.request.command = std::move(*command);
  out.request.callback = *callback_id;
  out.request.error_callback = *error_id;
  // The payload is moved out of the parsed tree, which is why it alone is passed as a pointer to
  // non-const.
  out.request.body = std::move(*payload);
  out.request.invoke_key = std::move(*invoke_key);
  return out;
}

// SAX events up to the key. Keeps a depth count and the current top-level position, nothing of
// the values (the reader holds one token at a time).
class KeyFinder {
 public:
  using json = nlohmann::json;

  // These three exclude one another: each is set just before a handler returns false, and that
  // ends the parse.
  std::optional<std::string> found_key;
  std::optional<std::string> failure;
  bool too_deep = false;

  bool null() { return value("null"); }
  bool boolean(bool) { return value("boolean"); }
  bool number_integer(json::number_integer_t) { return value("number"); }
  bool number_unsigned(json::number_unsigned_t) { return value("number"); }
  bool number_float(json::number_float_t, const json::string_t&) { return value("number"); }
  bool string(json::string_t& text) { return value("string", &text); }
  bool binary(json::binary_t&) { return value("bytes"); }
  bool start_object(std::size_t) { return open("object", false); }
  bool start_array(std::size_t) { return open("array", true); }
  bool key(json::string_t& name) {  // a member name
    // Only names at depth 1 count, so a member of the same name inside the payload is not mistaken
    // for the key.
    if (depth_ == 1) at_key_ = name == names::invoke_key_field;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception& error) {
    failure = reader_message(error);
    return false;
  }

 private:
  // A value at the current depth; false stops the reader.
  bool value(std::string_view type, json::string_t* text = nullptr) {
    if (depth_ == 0) {
      failure = "invalid type: expected an object or an array, found " + std::string(type);
      return false;
    }
    if (depth_ != 1) return true;
    // values_ is read before it grows, so 5 means the sixth value. In ["a",1,2,{},null,"k"] the
    // five values before "k" raise it from 0 to 5, the {} counting once through open.
    const bool is_key = top_is_array_ ? values_ == 5 : at_key_;
    ++values_;
    at_key_ = false;
    if (!is_key) return true;
    // Only the string handler passes a text; any other type in the key's place is an error.
    if (text == nullptr) {
      failure = "invalid type for field `" + std::string(names::invoke_key_field) +
                "`: expected a string, found " + std::string(type);
    } else {
      found_key = std::move(*text);
    }
    return false;
  }
  bool open(std::string_view type, bool array) {
    if (depth_ == 0) {
      // Only the outermost bracket decides which form the message has. A nested one is first
      // counted as a value of its parent, before the depth rises, so an object in the key's place
      // is refused as "found object".
      top_is_array_ = array;
    } else if (!value(type)) {
      return false;
    }
    if (++depth_ > max_json_depth) {
      too_deep = true;
      return false;
    }
    return true;
  }
  bool close() {
    // Reaching depth 0 means the message ended without a key, as the parse would have stopped at
    // one. [1,2] gives "invalid length 2".
    if (--depth_ != 0) return true;
    failure = top_is_array_
                  ? "invalid length " + std::to_string(values_) + ", expected an array of 6 values"
                  : "missing field `" + std::string(names::invoke_key_field) + "`";
    return false;
  }

  std::size_t depth_ = 0;
  bool top_is_array_ = false;
  bool at_key_ = false;     // the last top-level member name was the key field
  std::size_t values_ = 0;  // top-level values seen
};

nlohmann::json* member(nlohmann::json& object, std::string_view name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

Result<HostMessage> read_host_message(std::string_view text) {
  auto parsed = read_json(text);
  if (!parsed) return Unexpected{std::move(parsed).error()};
  nlohmann::json& value = *parsed;
  if (value.is_object()) {
    return read_fields(member(value, "cmd"), member(value, "callback"), member(value, "error"),
                       member(value, "payload"), member(value, "options"),
                       member(value, names::invoke_key_field));
  }
  if (value.is_array()) {
    // The array form cannot leave options out; null holds its place.
    if (value.size() != 6) {
      return fail("invalid length " + std::to_string(value.size()) +
                  ", expected an array of 6 values");
    }
    return read_fields(&value[0], &value[1], &value[2], &value[3], &value[4], &value[5]);
  }
  return fail("invalid type: expected an object or an array, found " +
              std::string(json_type_name(value)));
}

Result<std::string> find_message_key(std::string_view text) {
  KeyFinder finder;
  try {
    // The result is ignored because it is false for a found key as well as for a failure; the
    // finder's fields tell them apart. Text behind the key is not examined here, so a malformed
    // tail shows up only in read_host_message.
    nlohmann::json::sax_parse(text, &finder);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  if (finder.found_key) return std::move(*finder.found_key);
  if (finder.too_deep) {
    // The finder knows no byte position, so the text is scanned again to give the same message as
    // read_json.
    auto depth = check_json_depth(text);
    if (!depth) return Unexpected{std::move(depth).error()};
  }
  if (finder.failure) return fail(std::move(*finder.failure));
  return fail("missing field `" + std::string(names::invoke_key_field) + "`");
}

std::string console_error_script(std::string_view text) {
  // Dumped as a JSON string, the text becomes a quoted script literal with its quotes and line
  // breaks escaped.
  return "console.error(" + to_json_text(nlohmann::json(std::string(text))) + ")";
}

std::string callback_argument(std::string_view json_text, std::size_t max_expression_length) {
  if (json_text.size() <= parse_threshold ||
      !(json_text.starts_with('{') || json_text.starts_with('['))) {
    return std::string(json_text);
  }
  constexpr std::string_view prefix = "JSON.parse('";
  constexpr std::string_view suffix = "')";
  // Each escaped character costs one extra byte, so the exact length is known before anything is
  // built. 10300 bytes with 20 backslashes make 10320, plus 12 and 2 for the wrapping: 10334.
  std::size_t escaped = json_text.size();
  for (char c : json_text) {
    if (c == '\\' || c == '\'' || c == '\n' || c == '\r') ++escaped;
  }
  if (prefix.size() + escaped + suffix.size() > max_expression_length) {
    return std::string(json_text);
  }
  std::string out;
  out.reserve(prefix.size() + escaped + suffix.size());
  out += prefix;
  for (char c : json_text) {
    switch (c) {
      case '\\':
        // The script literal is unescaped once before JSON.parse sees it; without doubling, a JSON
        // \n would arrive as a raw line break inside a string and fail to parse.
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      // Compact JSON has no raw line breaks; pretty-printed text would, and a line break ends a
      // single-quoted literal, so write it as an escape (JSON.parse reads it as whitespace).
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  out += suffix;
  return out;
}

// json_text must already be valid JSON, since it is placed in the script unquoted.
std::string callback_script(std::uint32_t id, std::string_view json_text) {
  std::string script = "window.";
  script += names::bridge_object;
  script += ".runCallback(";
  script += std::to_string(id);
  script += ", ";
  script += callback_argument(json_text);
  script += ")";
  return script;
}

std::string bytes_as_json_array(std::string_view bytes) {
  std::string out;
  // A byte needs at most three digits and a comma, and the brackets add two.
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ',';
    // Without the cast, 0xFF would print as -1 where char is signed; with it, the bytes 0x00 0xFF
    // give [0,255].
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
  return out;
}

}  // namespace tavrolinde::bridge
