/*
 * Pins the form encoding byte for byte, first for single texts through formEncode, then for whole
 * field lists through encodeForm, which joins the encoded names and values.
 */
#include "platform/http/form_encoding.h"

#include <gtest/gtest.h>

namespace kzc::http {
namespace {

TEST(FormEncoding, EncodesEachByteByFormRules) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // Text is encoded by byte, not by character, so two UTF-8 bytes give two escapes. The last
    // case passes its length, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"", ""},
        {"AZaz09*-._", "AZaz09*-._"},
        {"a b", "a+b"},
        {"a+b", "a%2Bb"},
        {"&=%", "%26%3D%25"},
        {"~!'()", "%7E%21%27%28%29"},
        {"user@example.cn", "user%40example.cn"},
        {"line\r\nbreak", "line%0D%0Abreak"},
        {"\xC3\xA9", "%C3%A9"},
        {"中文", "%E4%B8%AD%E6%96%87"},
        {std::string("\0\xFF", 2), "%00%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(formEncode(c.text), c.encoded) << c.text;
}

TEST(FormEncoding, JoinsFieldsInTheirOrder) {
    EXPECT_EQ(encodeForm({}), "");
    EXPECT_EQ(
        encodeForm(
            {{"mode", "login"}, {"member_email", "a b@x.cn"}, {"member_pass", "p&w=1"}, {"version", ""}}),
        "mode=login&member_email=a+b%40x.cn&member_pass=p%26w%3D1&version=");
    // Fields are not sorted: z stays before a.
    EXPECT_EQ(encodeForm({{"z", "1"}, {"a", "2"}}), "z=1&a=2");
    EXPECT_EQ(encodeForm({{"a b", "c"}}), "a+b=c");
}

}  // namespace
}  // namespace kzc::http
