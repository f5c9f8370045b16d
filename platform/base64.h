// Base64 in the standard alphabet with padding (RFC 4648, section 4).
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform {

std::string Base64Encode(std::string_view data);
// Fails with "illegal base64 data at input byte N" at the first byte that
// does not belong (line feeds and carriage returns are skipped).
Result<std::string> Base64Decode(std::string_view text);

}  // namespace platform
