#pragma once

// The host-message transport: reading a posted message into an InvokeRequest, and the scripts
// that carry answers back into the page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/bridge/bridge.hpp"

namespace tavrolinde::bridge {

struct HostMessage {
  InvokeRequest request;  // source_url left empty: the web view reports it separately
};

// The JSON object form {cmd, callback, error, payload, options?, <key field>} or the same six
// values as an array in that order. The failure text is the reader's message.
Result<HostMessage> read_host_message(std::string_view text);

// The invoke key of a message, read without building anything and only as far as the key: the
// key field of the object form, the sixth value of the array form. The page's sender writes
// the key first, so for its messages that is the first few dozen bytes. Fails with the text the
// page is told: the reader's message for text that is not JSON up to the key, the depth
// failure, or what is wrong with the key field (missing, not a string, array too short).
Result<std::string> find_message_key(std::string_view text);

// console.error(<the text as a JSON string literal>)
std::string console_error_script(std::string_view text);

// <bridge object>.runCallback(id, argument). Large object or array texts are passed through
// JSON.parse('...'), which engines read faster than a literal of the same size.
std::string callback_script(std::uint32_t id, std::string_view json_text);

// The argument expression alone; max_expression_length is a parameter only so the fallback can
// be tested without gigabytes of text.
std::string callback_argument(std::string_view json_text,
                              std::size_t max_expression_length = 1073741821);

// Raw bytes written as a JSON array of numbers.
std::string bytes_as_json_array(std::string_view bytes);

}  // namespace tavrolinde::bridge
