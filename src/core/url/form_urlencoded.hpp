#pragma once

// application/x-www-form-urlencoded: the name/value list behind a URL's query
// (what URLSearchParams reads and writes).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrolinde::url {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// Splits on "&", then on the first "=", replaces "+" with space and percent-decodes. Names and
// values are UTF-8 (invalid sequences become U+FFFD).
NameValueList parse_form_urlencoded(std::string_view input);

// Writes name=value pairs joined by "&", encoded with the form set and space as "+".
std::string serialize_form_urlencoded(const NameValueList& list);

}  // namespace tavrolinde::url
