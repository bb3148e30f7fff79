// The text of a reply member: numbers that are whole and fit an integer are written as integers,
// anything else as JSON writes it; no number is ever converted to an integer it does not fit.
#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace kzc::json {
namespace {

TEST(JsonTextOf, WholeNumbersThatFitAreIntegersAndOthersStayAsWritten) {
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {R"("12")", "12"},
        {"12", "12"},
        {"-3", "-3"},
        {"18446744073709551615", "18446744073709551615"},
        {"12.0", "12"},
        {"12.5", "12.5"},
        {"-9223372036854775808.0", "-9223372036854775808"},  // -2^63 fits exactly
        {"9223372036854775808.0", "9.223372036854776e+18"},  // 2^63 does not
        {"2.5555e25", "2.5555e+25"},
        {"-2.5555e25", "-2.5555e+25"},
        {"true", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto parsed = parse(c.json);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(textOf(*parsed), c.text);
    }
    EXPECT_FALSE(textOf(Json::array()));
    EXPECT_FALSE(textOf(Json()));
}

}  // namespace
}  // namespace kzc::json
