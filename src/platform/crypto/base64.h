// Standard Base64 (RFC 4648 alphabet, "=" filling, no line breaks).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::crypto {

std::string base64Encode(std::string_view bytes);
// Strict inside the text: the length is a multiple of 4, only alphabet characters, at most two
// "=" and only at the end, and the bits that "=" leaves unused are zero. Spaces, tabs, CR and LF
// before and after the text are skipped; none inside it.
Result<std::string> base64Decode(std::string_view text);

}  // namespace kzc::crypto
