#include "core/url/form_urlencoded.hpp"

namespace tavrolinde::url {

NameValueList parse_form_urlencoded(std::string_view) { return {}; }
std::string serialize_form_urlencoded(const NameValueList&) { return {}; }

}  // namespace tavrolinde::url
