// The record cipher: AES-128-CBC with PKCS#7 filling, the record key used as both key and IV,
// the cipher text as one line of standard Base64. The same key must be set for every writer
// and reader of records, the analysis service included.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::crypto {

class AESCrypto {
  public:
    static constexpr std::string_view kDefaultKey = "tmwa4kx7rhcz29pd";

    // Sets the record key for the process: exactly 16 ASCII characters, else an error naming
    // the setting "record key" and the key stays as it was.
    static Status setKey(std::string key);
    static std::string KEY();
    static Status validateKey(std::string_view key);

    // Enciphers the UTF-8 bytes of `plain` with the record key; never fails.
    static std::string AESEncrypt128(std::string_view plain);
    // Deciphers a record file's Base64 text; fails on bad Base64, a cipher length that is not a
    // positive multiple of 16 or bad filling. Returns the plain bytes as written.
    static Result<std::string> AESDecrypt128(std::string_view encrypt);
    // The same for the cipher bytes that a record file's Base64 stands for, decoded already (the
    // service decodes an upload once and keeps the bytes); deciphered in place.
    static Result<std::string> decryptBytes(std::string cipher);

    // The same with an explicit 16-byte key (the record tool's --key); the key must be valid.
    static Result<std::string> encryptWithKey(std::string_view plain, std::string_view key);
    static Result<std::string> decryptWithKey(std::string_view encrypt, std::string_view key);
};

}  // namespace kzc::crypto
