#include "core/url/idna.hpp"

namespace tavrolinde::url {

Result<std::string> domain_to_ascii(std::string_view, bool) {
  return fail("domain to ASCII not implemented yet");
}

}  // namespace tavrolinde::url
