/*
 * Checks the record cipher, AES-128 in CBC mode with PKCS#7 filling and Base64 text, from round
 * trips and output sizes to refused input and key changes. AESEncrypt128 and AESDecrypt128 use one
 * key shared by the whole process, which setKey replaces. Tests that change it rely on the fixture
 * to put the default back. Damaged input is built either by editing good Base64 or by enciphering
 * a block with chosen last bytes.
 */
#include <gtest/gtest.h>

#include "platform/crypto/aes_core.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/crypto/base64.h"

namespace kzc::crypto {
namespace {

// Leaves the process's record key at its default whatever a test did.
class RecordCipher : public ::testing::Test {
  protected:
    // Without this, a key set by one test would still be in force in the next, where helpers and
    // comparisons assume the default.
    void TearDown() override { ASSERT_TRUE(AESCrypto::setKey(std::string(AESCrypto::kDefaultKey)).ok()); }

    // A cipher text whose last plain block ends in `tail` (no PKCS#7 filling added).
    static std::string withRawLastBlock(std::string_view tail) {
        // Always two blocks: a 4-byte tail follows 28 'x' bytes. The tail must not exceed 32
        // bytes, or the unsigned subtraction wraps.
        std::string plain(32 - tail.size(), 'x');
        plain.append(tail);
        const std::string key(AESCrypto::kDefaultKey);
        // Filling is off, so the tail itself stands where the decipher step looks for filling.
        auto raw = detail::aes128(detail::Mode::Cbc, detail::Direction::Encrypt, plain, key, key, false);
        EXPECT_TRUE(raw.ok());
        return base64Encode(*raw);
    }
};

TEST_F(RecordCipher, RoundTripKeepsTheExactText) {
    // The embedded zero needs its explicit length of 13, or the string would end after "embedded".
    // The empty text and the 16 'a' bytes both get a whole block of filling, which must come off
    // again completely.
    const std::string texts[] = {
        "",
        "KZ2 Version 1.0.3\nDate:\n202501010905\nSubject:\n北京一中|3|2|7|张伟\nNote:\nN/A\n\nA,0",
        "ends with a line end\n",
        std::string("embedded\0zero", 13),
        std::string(16, 'a'),
    };
    for (const std::string& text : texts) {
        const std::string encrypted = AESCrypto::AESEncrypt128(text);
        auto back = AESCrypto::AESDecrypt128(encrypted);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, text);
    }
}

TEST_F(RecordCipher, OutputIsDeterministicOneLineBase64OfWholeBlocks) {
    const std::string text = "同一个文本\n两次";
    EXPECT_EQ(AESCrypto::AESEncrypt128(text), AESCrypto::AESEncrypt128(text));
    // n plain bytes give 16 * (n / 16 + 1) cipher bytes; a full block of filling is added at 16.
    const std::pair<std::size_t, std::size_t> sizes[] = {{0, 24}, {15, 24}, {16, 44}, {31, 44}, {32, 64}};
    // Base64 turns each started group of 3 bytes into 4 characters: 15 plain bytes give 16 cipher
    // bytes and 24 characters, 16 give 32 and 44, and 32 give 48 and 64.
    for (const auto& [plainBytes, base64Chars] : sizes) {
        const std::string encrypted = AESCrypto::AESEncrypt128(std::string(plainBytes, 'z'));
        EXPECT_EQ(encrypted.size(), base64Chars) << plainBytes;
        EXPECT_EQ(encrypted.find_first_of("\r\n"), std::string::npos);
    }
}

TEST_F(RecordCipher, DecipherFailsWithoutTextOnBadInput) {
    // These 36 plain bytes become 48 cipher bytes, or 64 characters without "=". Cutting 4
    // characters leaves valid Base64 of 45 bytes, not whole blocks; cutting 3 breaks the Base64
    // itself.
    const std::string good = AESCrypto::AESEncrypt128("KZ2 Version 1.0.3\nDate:\n202501010905");
    std::string strayInside = good;
    strayInside.insert(8, "\n");
    const std::string oneBlock = AESCrypto::AESEncrypt128("short");  // 16 bytes: "==" at the end
    ASSERT_TRUE(oneBlock.ends_with("=="));
    const std::string missingFill = oneBlock.substr(0, oneBlock.size() - 2);
    // Leaves the length a multiple of 4 but puts a data character after "=", so a length check
    // alone would not catch it.
    const std::string halfFill = oneBlock.substr(0, oneBlock.size() - 1) + "A";
    // The last four cases decode to whole blocks and must fail on the filling: a count of 0, a
    // count of 17 in a 16-byte block, and final counts of 3 and 4 where the bytes before do not
    // all repeat the count.
    const std::pair<std::string_view, std::string> cases[] = {
        {"plain record text", "KZ2 Version 1.0.3\nDate:\n202501010905"},
        {"plain word that is valid Base64", "KZ2Version1"},
        {"truncated by one group", good.substr(0, good.size() - 4)},
        {"truncated inside a group", good.substr(0, good.size() - 3)},
        {"empty file", ""},
        {"line end inside", strayInside},
        {"missing = filling", missingFill},
        {"filling cut to one =", halfFill},
        {"extra = filling", oneBlock + "===="},
        {"filling byte 00", withRawLastBlock(std::string_view("\0", 1))},
        {"filling byte 11", withRawLastBlock("\x11")},
        {"filling bytes 02 03", withRawLastBlock("\x02\x03")},
        {"filling 04 in three bytes", withRawLastBlock("\x03\x04\x04\x04")},
    };
    for (const auto& [what, input] : cases) {
        auto result = AESCrypto::AESDecrypt128(input);
        EXPECT_FALSE(result.ok()) << what;
        if (!result.ok()) {
            EXPECT_FALSE(result.error().empty()) << what;
        }
    }
    // White space around the text is what editors and mail add; it is not part of the record.
    EXPECT_TRUE(AESCrypto::AESDecrypt128(good + "\n").ok());
    // A valid filling of the same shape is accepted, so the cases above fail for their bytes.
    EXPECT_TRUE(AESCrypto::AESDecrypt128(withRawLastBlock("\x02\x02")).ok());
}

TEST_F(RecordCipher, WrongKeyFails) {
    const std::string encrypted =
        AESCrypto::AESEncrypt128("KZ2 Version 1.0.3\nDate:\n202501010905\nInspector:");
    ASSERT_TRUE(AESCrypto::setKey("0123456789abcdef").ok());
    EXPECT_FALSE(AESCrypto::AESDecrypt128(encrypted).ok());
    // Enciphering follows the key just set, while encryptWithKey uses the key it is given, so the
    // same text must come out differently.
    EXPECT_NE(AESCrypto::AESEncrypt128("x"),
              (AESCrypto::encryptWithKey("x", AESCrypto::kDefaultKey)).value());
}

TEST_F(RecordCipher, KeySettingMustBeSixteenAsciiCharacters) {
    // The lengths are 0, 15, 17, 16 and 16. The last two have the right byte count and fail for
    // their content; the final one ends in a zero byte, kept by the explicit length.
    const std::string bad[] = {"", "tmwa4kx7rhcz29p", "tmwa4kx7rhcz29pdx",
                               "tmwa4kx7rh密钥" /* 16 bytes, not ASCII */,
                               std::string("tmwa4kx7rhcz29p\0", 16)};
    for (const std::string& key : bad) {
        auto status = AESCrypto::setKey(key);
        ASSERT_FALSE(status.ok()) << key;
        EXPECT_NE(status.error().find("record key"), std::string::npos) << status.error();
        // A refused key leaves the current one in place, here still the default.
        EXPECT_EQ(AESCrypto::KEY(), AESCrypto::kDefaultKey);
    }
    EXPECT_TRUE(AESCrypto::setKey("ABCDEFGHIJKLMNOP").ok());
    EXPECT_EQ(AESCrypto::KEY(), "ABCDEFGHIJKLMNOP");
}

}  // namespace
}  // namespace kzc::crypto
