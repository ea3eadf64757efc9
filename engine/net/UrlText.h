// Text that goes into a URL: ids and values from outside are escaped so that
// they stay one path segment or one query value.
#pragma once

#include <string>

namespace engine {

// Every byte but the unreserved ones (RFC 3986: letters, digits, - _ . ~) as %XX.
std::string urlEncode(const std::string& text);

}  // namespace engine
