/*
 * Converts between a query string and an ordered list of name/value pairs, keeping duplicates.
 * Parsing finds the separators in the raw bytes and decodes the pieces afterwards, so an encoded
 * separator such as %26 stays data.
 */
#include "core/url/form_urlencoded.hpp"

#include "core/url/url.hpp"
#include "core/url/utf8.hpp"

namespace tavrolinde::url {

namespace {

std::string decode_component(std::string_view bytes) {
  std::string with_spaces(bytes);
  // Plus signs become spaces before percent-decoding, so %2B still yields a literal plus.
  for (char& c : with_spaces) {
    if (c == '+') c = ' ';
  }
  return utf8::sanitize(percent_decode(with_spaces));
}

}  // namespace

NameValueList parse_form_urlencoded(std::string_view input) {
  NameValueList list;
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    const std::string_view sequence = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    // Empty sequences are dropped: a&&b gives two pairs.
    if (sequence.empty()) continue;
    const std::size_t eq = sequence.find('=');
    const std::string_view name = sequence.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
    list.emplace_back(decode_component(name), decode_component(value));
  }
  return list;
}

std::string serialize_form_urlencoded(const NameValueList& list) {
  std::string out;
  for (const auto& [name, value] : list) {
    // Even an empty pair writes an equals sign, so out is empty only before the first pair.
    if (!out.empty()) out.push_back('&');
    percent_encode_append(out, name, EncodeSet::application_x_www_form_urlencoded, true);
    out.push_back('=');
    percent_encode_append(out, value, EncodeSet::application_x_www_form_urlencoded, true);
  }
  return out;
}

}  // namespace tavrolinde::url
