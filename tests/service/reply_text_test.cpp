/*
 * Checks the text helpers that stand between a server reply and the log or screen. Replies go
 * through redactToken, which hides token values, and replyForLog, which also shortens large ones;
 * countOf turns a JSON value into a count or nothing, and fixed2 and fixed0 format numbers. The
 * tests are tables of inputs with exact expected results, and they need no engine or server.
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
    // The value is replaced whatever its type, so the number 7 also becomes a quoted "***". The
    // text need not parse: a value cut off before its closing quote is still hidden, and an
    // escaped quote inside a value does not end it.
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

// A reply larger than the log keeps: its start, a marker with the whole length, and never a
// piece of a token, wherever the token lies against the cut.
TEST(ReplyText, LargeRepliesAreCutForTheLogAfterTheTokenIsRedacted) {
    // Redaction has to come before the cut. In the second case 14 characters of JSON follow
    // kReplyLogLimit - 20 spaces, so the token starts 6 bytes before the limit, and cutting first
    // would leave "TTTTTT" in the log. The filler texts hold no capital T, so "TTTT" can come only
    // from the token.
    const std::string token(43, 'T');
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"token before the cut",
         R"({"api_token":")" + token + R"(","kzf_file":")" + std::string(16 << 20, 'k') + "\"}"},
        {"token across the cut", std::string(kReplyLogLimit - 20, ' ') + R"({"api_token":")" + token + "\"}" +
                                     std::string(5000, ' ')},
        {"HTML page", "<html>\n" + std::string(9000, 'h') + "\n</html>"},
        {"Chinese text at the cut",
         std::string(kReplyLogLimit - 1, 'a') + std::string(3000, 'x').replace(0, 3, "中")},
    };
    for (const auto& c : cases) {
        const std::string logged = replyForLog(c.body);
        // The limit applies to the kept text; the 40 extra bytes leave room for the marker with
        // the length.
        EXPECT_LE(logged.size(), kReplyLogLimit + 40) << c.what;
        EXPECT_NE(logged.find("[cut: " + std::to_string(c.body.size()) + " bytes in all]"), std::string::npos)
            << c.what;
        EXPECT_EQ(logged.find("TTTT"), std::string::npos) << c.what;
    }
    // The cut never splits a character: what is kept is whole UTF-8.
    const std::string chinese = replyForLog(cases[3].body);
    // The character takes three bytes and starts at offset kReplyLogLimit - 1, so a cut at the
    // limit would keep one byte of it. The cut has to step back and drop it whole.
    EXPECT_EQ(chinese.find("中"), std::string::npos);
    EXPECT_EQ(chinese.substr(0, kReplyLogLimit - 1), std::string(kReplyLogLimit - 1, 'a'));
    // A small reply stays whole.
    EXPECT_EQ(replyForLog(R"({"code":500})"), R"({"code":500})");
}

TEST(ReplyText, CountsComeFromNumbersOrDecimalStrings) {
    struct Case {
        json::Json value;
        std::optional<std::int32_t> expected;
    };
    // 12.0 counts because it has no fraction, 12.5 does not. 4294967296 is 2^32, which a plain
    // narrowing to 32 bits would turn into 0, so the range has to be checked first.
    for (const Case& c : {Case{12, 12}, Case{"12", 12}, Case{" 7 ", 7}, Case{-3, -3}, Case{12.0, 12},
                          Case{"12a", std::nullopt}, Case{"", std::nullopt}, Case{12.5, std::nullopt},
                          Case{"99999999999", std::nullopt}, Case{4294967296LL, std::nullopt},
                          Case{true, std::nullopt}, Case{nullptr, std::nullopt}}) {
        EXPECT_EQ(countOf(c.value), c.expected) << c.value.dump();
    }
}

TEST(ReplyText, FixedFormatsRoundHalvesAwayFromZero) {
    // 0.125 and 84.5 are exact in binary, so they are true halves. Rounding halves to even would
    // give 0.12 and 84 here.
    EXPECT_EQ(fixed2(34.999), "35.00");
    EXPECT_EQ(fixed2(0.125), "0.13");
    EXPECT_EQ(fixed0(84.5), "85");
    EXPECT_EQ(fixed0(35.0000005), "35");
}

}  // namespace
