// Known answers for the bare AES-128 operations.
#include "platform/crypto/aes_core.h"

#include <gtest/gtest.h>

#include "test_hex.h"

namespace kzc::crypto::detail {
namespace {
using testing::fromHex;
using testing::toHex;

// Checks aes128 against fixed answers in ECB and CBC, enciphering and then deciphering its own
// output, and then checks the sizes it refuses. The arguments after the data are key, IV and a
// flag that turns block filling on. The known-answer tests leave filling off, so cipher and plain
// text have equal length.
TEST(AesCore, Fips197AppendixC1Block) {
    const std::string key = fromHex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = fromHex("00112233445566778899aabbccddeeff");
    // ECB takes no IV, so an empty one is passed. With filling on, this 16-byte block would give
    // 32 cipher bytes and not match the 16 expected.
    auto cipher = aes128(Mode::Ecb, Direction::Encrypt, plain, key, {}, false);
    ASSERT_TRUE(cipher.ok()) << cipher.error();
    EXPECT_EQ(toHex(*cipher), "69c4e0d86a7b0430d8cdb78070b4c55a");
    auto back = aes128(Mode::Ecb, Direction::Decrypt, *cipher, key, {}, false);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, plain);
}

// Four different blocks test the chaining: each cipher block feeds into the next, so an error
// there would show from the second line of the expected text on.
TEST(AesCore, Sp80038aCbcAes128FourBlocks) {
    const std::string key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const std::string iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = fromHex(
        "6bc1bee22e409f96e93d7e117393172a"
        "ae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52ef"
        "f69f2445df4f9b17ad2b417be66c3710");
    const std::string expected =
        "7649abac8119b246cee98e9b12e9197d"
        "5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e22229516"
        "3ff1caa1681fac09120eca307586e1a7";
    auto cipher = aes128(Mode::Cbc, Direction::Encrypt, plain, key, iv, false);
    ASSERT_TRUE(cipher.ok()) << cipher.error();
    EXPECT_EQ(toHex(*cipher), expected);
    auto back = aes128(Mode::Cbc, Direction::Decrypt, *cipher, key, iv, false);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, plain);
}

TEST(AesCore, RefusesBadSizes) {
    const std::string key(16, 'k');
    EXPECT_FALSE(aes128(Mode::Cbc, Direction::Encrypt, "abc", key, key, false).ok());  // not whole blocks
    // Filling is on from here, so the three bytes of "abc" are an acceptable length and only the
    // key, then only the IV, is at fault.
    EXPECT_FALSE(aes128(Mode::Cbc, Direction::Encrypt, "abc", "short", key, true).ok());
    EXPECT_FALSE(aes128(Mode::Cbc, Direction::Encrypt, "abc", key, "short", true).ok());
    // Filled cipher text holds at least one block even for empty plain text, so empty input is
    // refused; so are 17 bytes, one more than a block.
    EXPECT_FALSE(aes128(Mode::Cbc, Direction::Decrypt, "", key, key, true).ok());
    EXPECT_FALSE(aes128(Mode::Cbc, Direction::Decrypt, std::string(17, 'x'), key, key, true).ok());
}

}  // namespace
}  // namespace kzc::crypto::detail
