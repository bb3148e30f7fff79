#include "platform/crypto/base64.h"

#include <gtest/gtest.h>

namespace kzc::crypto {
namespace {

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(plain), encoded);
        auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded.ok()) << encoded << ": " << decoded.error();
        EXPECT_EQ(*decoded, plain);
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    const std::string encoded = base64Encode(bytes);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    auto decoded = base64Decode(encoded);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, bytes);
}

TEST(Base64, StrictDecodeRefusesMalformedText) {
    const std::string_view bad[] = {
        "Zm9",         // length not a multiple of 4
        "Zm9v\nZm9v",  // line end inside
        "Zm9v\v",      // a character that is not one of the four kinds of whitespace
        "\fZm9v",
        "Zm\t9v",    // tab inside
        "Zm9\n",     // stray character in the last group
        " Zm9",      // leading blank
        "Zm 9",      // blank inside
        "Zm9v====",  // "=" beyond the filling
        "Z===",      // three "="
        "Zg=a",      // "=" before data
        "=Zm9",      // "=" first
        "Zh==",      // filling bits not zero
        "Zm9=",      // filling bits not zero
        "Zm9-",      // URL-safe alphabet
        "Zm9_",
    };
    for (std::string_view text : bad) EXPECT_FALSE(base64Decode(text).ok()) << '"' << text << '"';
}

TEST(Base64, SkipsWhitespaceAroundTheText) {
    auto decoded = [](std::string_view text) {
        auto r = base64Decode(text);
        return r.ok() ? *r : std::string("refused: ") + r.error();
    };
    for (std::string_view text : {"Zm9v\n", "Zm9v\r\n", " \tZm9v", "\r\n Zm9v \t\n\n"})
        EXPECT_EQ(decoded(text), "foo") << '"' << text << '"';
    EXPECT_EQ(decoded(" \n"), "");
    EXPECT_EQ(decoded("Zm8=\n"), "fo");
}

}  // namespace
}  // namespace kzc::crypto
