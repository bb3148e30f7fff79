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

// Long texts with one fault: refused as a short one is, naming where the fault sits, wherever it
// is (among the first groups, at their end just before the last group, or beside a filling).
TEST(Base64, FaultsInsideLongTextsAreNamedWhereTheySit) {
    const std::string body = base64Encode(std::string(3000, 'x'));  // 4000 characters, no filling
    auto refusal = [](const std::string& text) {
        auto r = base64Decode(text);
        return r.ok() ? std::string("accepted") : r.error();
    };
    const std::string at = "invalid Base64: unexpected character at position ";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {body.substr(0, 2000) + "=" + body.substr(2001), at + "2000"},
        {body.substr(0, 2000) + " " + body.substr(2001), at + "2000"},
        {body.substr(0, 3996) + "    Zm8=", at + "3996"},
        {body.substr(0, 3996) + "\t\t\t\tZm8=", at + "3996"},
        {body.substr(0, 3996) + "-Zm9Zm8=", at + "3996"},
        {body + "Zm=v", at + "4002"},
        {body + "Zm9=", "invalid Base64: non-zero filling bits"},
        {body.substr(0, 3999) + "\x80", at + "3999"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.error) << c.text.substr(c.text.size() - 12);
    auto whole = base64Decode(body + "Zm8=");
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*whole, std::string(3000, 'x') + "fo");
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
