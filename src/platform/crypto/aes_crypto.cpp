#include "platform/crypto/aes_crypto.h"

#include <mutex>

#include "platform/crypto/aes_core.h"
#include "platform/crypto/base64.h"

namespace kzc::crypto {

namespace {
std::mutex keyMutex;
// Built with the default key on first use. It hands out a reference, so callers hold `keyMutex`
// while they use it.
std::string& keyStorage() {
    static std::string key(AESCrypto::kDefaultKey);
    return key;
}
}  // namespace

Status AESCrypto::validateKey(std::string_view key) {
    if (key.size() != 16) return fail("record key must be exactly 16 ASCII characters");
    for (char c : key) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) return fail("record key must be exactly 16 ASCII characters");
    }
    return Ok{};
}

Status AESCrypto::setKey(std::string key) {
    if (auto valid = validateKey(key); !valid) return valid;
    std::lock_guard lock(keyMutex);
    keyStorage() = std::move(key);
    return Ok{};
}

std::string AESCrypto::KEY() {
    std::lock_guard lock(keyMutex);
    return keyStorage();
}

Result<std::string> AESCrypto::encryptWithKey(std::string_view plain, std::string_view key) {
    if (auto valid = validateKey(key); !valid) return fail(valid.error());
    // Empty text still becomes one block of filling, which is 24 Base64 characters.
    auto cipher = detail::aes128(detail::Mode::Cbc, detail::Direction::Encrypt, plain, key, key, true);
    if (!cipher) return fail(cipher.error());
    return base64Encode(*cipher);
}

namespace {
Result<std::string> decryptInPlace(std::string raw, std::string_view key) {
    if (raw.empty() || raw.size() % 16 != 0)
        return fail("cipher text length " + std::to_string(raw.size()) + " is not a positive multiple of 16");
    if (auto ok = detail::aes128CbcDecryptInPlace(raw, key, key); !ok) return fail(ok.error());
    return raw;
}
}  // namespace

Result<std::string> AESCrypto::decryptWithKey(std::string_view encrypt, std::string_view key) {
    if (auto valid = validateKey(key); !valid) return fail(valid.error());
    auto raw = base64Decode(encrypt);
    if (!raw) return fail(raw.error());
    return decryptInPlace(std::move(*raw), key);
}

Result<std::string> AESCrypto::decryptBytes(std::string cipher) {
    return decryptInPlace(std::move(cipher), KEY());
}

std::string AESCrypto::AESEncrypt128(std::string_view plain) {
    // The stored key is always valid, so this cannot fail.
    auto out = encryptWithKey(plain, KEY());
    return out ? std::move(*out) : std::string();
}

Result<std::string> AESCrypto::AESDecrypt128(std::string_view encrypt) {
    return decryptWithKey(encrypt, KEY());
}

}  // namespace kzc::crypto
