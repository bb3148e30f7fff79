// The saved-login cipher: AES-128-ECB with PKCS#7 filling, Base64 on one line. The key setting
// is at least 16 bytes of ASCII letters and digits; its first 16 bytes are the AES key.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::crypto {

inline constexpr std::string_view kDefaultLoginKey = "w3kq7vzt2mxa5pnc8ruj4bys6ehd9fgl0ocwnmv";

// Refuses a key shorter than 16 bytes or holding other than ASCII letters and digits; the error
// names the setting "saved-login key".
Status validateLoginKey(std::string_view key);
Result<std::string> ecbEncryptBase64(std::string_view plain, std::string_view key);
Result<std::string> ecbDecryptBase64(std::string_view text, std::string_view key);

}  // namespace kzc::crypto
