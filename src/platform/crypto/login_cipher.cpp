/*
 * Enciphers saved-login text with AES-128-ECB and wraps it in Base64, or undoes both. Each call
 * checks the whole key setting first, then gives the cipher its first 16 characters.
 */
#include "platform/crypto/login_cipher.h"

#include "platform/crypto/aes_core.h"
#include "platform/crypto/base64.h"

namespace kzc::crypto {

Status validateLoginKey(std::string_view key) {
    if (key.size() < 16) return fail("saved-login key must be at least 16 ASCII letters and digits");
    for (char c : key) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return fail("saved-login key must hold ASCII letters and digits only");
    }
    return Ok{};
}

Result<std::string> ecbEncryptBase64(std::string_view plain, std::string_view key) {
    if (auto valid = validateLoginKey(key); !valid) return fail(valid.error());
    // Characters past the sixteenth do not affect the result: two 20-character keys with the same
    // first 16 are interchangeable.
    auto cipher =
        detail::aes128(detail::Mode::Ecb, detail::Direction::Encrypt, plain, key.substr(0, 16), {}, true);
    if (!cipher) return fail(cipher.error());
    return base64Encode(*cipher);
}

Result<std::string> ecbDecryptBase64(std::string_view text, std::string_view key) {
    if (auto valid = validateLoginKey(key); !valid) return fail(valid.error());
    auto raw = base64Decode(text);
    if (!raw) return fail(raw.error());
    // Blank text decodes to no bytes, which the cipher refuses as empty, so that case ends in an
    // error here.
    return detail::aes128(detail::Mode::Ecb, detail::Direction::Decrypt, *raw, key.substr(0, 16), {}, true);
}

}  // namespace kzc::crypto
