/*
 * Checks the reply helpers with tables of input and expected output: masking a token in raw text,
 * reading a count from a JSON value, and formatting numbers with fixed decimals.
 */
#include <gtest/gtest.h>

#include "service/reply_text.h"

using namespace kzc;
using namespace kzc::service;

namespace {

TEST(ReplyText, TokenValuesNeverReachTheLogText) {
    struct Case {
        const char* body;
        const char* expected;
    };
    // Masking has to work on text that is not valid JSON. A value cut off after abc1 still becomes
    // "***", an escaped quote does not end the value, and the number 7 is replaced by a string.
    for (Case c : {
             Case{R"({"code":200,"api_token":"abc123"})", R"({"code":200,"api_token":"***"})"},
             Case{R"({"a":{"api_token":"abc123"},"b":[{"api_token":7}]})",
                  R"({"a":{"api_token":"***"},"b":[{"api_token":"***"}]})"},
             Case{R"({"code":200,"api_token":"abc1)", R"({"code":200,"api_token":"***")"},  // cut off
             Case{R"(junk "api_token" : "ab\"c123", x)", R"(junk "api_token" : "***", x)"},
             Case{R"({"msg":"no token here"})", R"({"msg":"no token here"})"},
         }) {
        EXPECT_EQ(redactToken(c.body), c.expected) << c.body;
    }
}

TEST(ReplyText, CountsComeFromNumbersOrDecimalStrings) {
    struct Case {
        json::Json value;
        std::optional<std::int32_t> expected;
    };
    // 12.0 is accepted as a whole number but 12.5 is not. 4294967296 is 2^32, which would wrap to
    // 0 in 32 bits, so it has to give no value.
    for (const Case& c : {Case{12, 12}, Case{"12", 12}, Case{" 7 ", 7}, Case{-3, -3}, Case{12.0, 12},
                          Case{"12a", std::nullopt}, Case{"", std::nullopt}, Case{12.5, std::nullopt},
                          Case{"99999999999", std::nullopt}, Case{4294967296LL, std::nullopt},
                          Case{true, std::nullopt}, Case{nullptr, std::nullopt}}) {
        EXPECT_EQ(countOf(c.value), c.expected) << c.value.dump();
    }
}

TEST(ReplyText, FixedFormatsRoundHalvesAwayFromZero) {
    // 0.125 and 84.5 are exact in binary and so are true halves; rounding to even would give 0.12
    // and 84.
    EXPECT_EQ(fixed2(34.999), "35.00");
    EXPECT_EQ(fixed2(0.125), "0.13");
    EXPECT_EQ(fixed0(84.5), "85");
    EXPECT_EQ(fixed0(35.0000005), "35");
}

}  // namespace
