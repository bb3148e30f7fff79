/*
 * Checks the saved-login cipher: text is enciphered with AES-128 in ECB mode with filling, then
 * written as Base64, and deciphering reverses both steps. Keys may be longer than 16 bytes, but
 * only the first 16 reach AES. The tests compare the result with the bare aes128 operation and
 * check that bad keys and bad input come back as failed results.
 */
#include "platform/crypto/login_cipher.h"

#include <gtest/gtest.h>

#include "platform/crypto/aes_core.h"
#include "platform/crypto/base64.h"
#include "test_hex.h"

namespace kzc::crypto {
namespace {

TEST(LoginCipher, RoundTripIsDeterministicAndUsesTheFirstSixteenBytes) {
    const std::string json = R"({"ID":"操作员@example.com","IsIdSave":true})";
    auto once = ecbEncryptBase64(json, kDefaultLoginKey);
    auto twice = ecbEncryptBase64(json, kDefaultLoginKey);
    ASSERT_TRUE(once.ok()) << once.error();
    EXPECT_EQ(*once, *twice);
    // Keys that agree in their first 16 bytes are the same key.
    auto sameKey = ecbEncryptBase64(json, std::string(kDefaultLoginKey.substr(0, 16)) + "ZZZZ");
    EXPECT_EQ(*once, *sameKey);
    auto back = ecbDecryptBase64(*once, kDefaultLoginKey);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, json);
}

TEST(LoginCipher, IsPlainEcbWithPkcs7) {
    // ECB: equal plain blocks give equal cipher blocks, and the filling adds a whole block.
    const std::string key(kDefaultLoginKey.substr(0, 16));
    auto encrypted = ecbEncryptBase64(std::string(32, 'a'), kDefaultLoginKey);
    ASSERT_TRUE(encrypted.ok());
    auto raw = base64Decode(*encrypted);
    ASSERT_TRUE(raw.ok());
    ASSERT_EQ(raw->size(), 48u);
    EXPECT_EQ(raw->substr(0, 16), raw->substr(16, 16));
    // The same block through the bare operation must match, which ties the cipher to AES under
    // exactly the first 16 key bytes.
    auto block =
        detail::aes128(detail::Mode::Ecb, detail::Direction::Encrypt, std::string(16, 'a'), key, {}, false);
    EXPECT_EQ(raw->substr(0, 16), *block);
}

TEST(LoginCipher, KeyAndInputFailures) {
    // The first two keys have 5 and 15 characters. The last two have 20, a length accepted above,
    // but a hyphen or a blank after the 16th: the whole key is checked, not just the part AES
    // uses.
    for (std::string_view key :
         {"short", "w3kq7vzt2mxa5pn", "w3kq7vzt2mxa5pnc-ruj", "w3kq7vzt2mxa5pnc ruj"}) {
        auto status = validateLoginKey(key);
        ASSERT_FALSE(status.ok()) << key;
        EXPECT_NE(status.error().find("saved-login key"), std::string::npos);
        EXPECT_FALSE(ecbEncryptBase64("x", key).ok());
    }
    EXPECT_TRUE(validateLoginKey(kDefaultLoginKey).ok());
    EXPECT_FALSE(ecbDecryptBase64("not base64!", kDefaultLoginKey).ok());
    // Valid Base64, but 15 bytes are not a whole block, so this fails one step later than the line
    // above.
    EXPECT_FALSE(ecbDecryptBase64(base64Encode("fifteen bytes.."), kDefaultLoginKey).ok());
}

}  // namespace
}  // namespace kzc::crypto
