// The bare AES-128 block operations over OpenSSL EVP that the ciphers are made of. Internal to
// the crypto library and its tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::crypto::detail {

enum class Mode { Cbc, Ecb };
enum class Direction { Encrypt, Decrypt };

// One pass over `input` with a fresh EVP context. `key` is 16 bytes; `iv` 16 bytes for CBC and
// ignored for ECB. With `pkcs7` off the input length must be a multiple of 16.
Result<std::string> aes128(Mode mode, Direction direction, std::string_view input, std::string_view key,
                           std::string_view iv, bool pkcs7);

// AES-128-CBC decryption with PKCS#7 filling over `buffer` itself, which then holds the plain
// bytes; no second buffer is made. On failure `buffer` holds nothing useful.
Status aes128CbcDecryptInPlace(std::string& buffer, std::string_view key, std::string_view iv);

}  // namespace kzc::crypto::detail
