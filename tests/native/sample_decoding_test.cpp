/*
 * Checks how three bytes become one signed sample in microvolts. Every case goes through
 * parsingData and is compared with its count times the scale, including both ends of the range and
 * the sign change.
 */
#include <gtest/gtest.h>

#include "platform/native/vesperdsp_library.h"
#include "vesperdsp.h"

namespace {

constexpr double kScale = VESPERDSP_MICROVOLTS_PER_COUNT;

TEST(SampleDecoding, TwentyFourBitTwosComplementScaledToMicrovolts) {
    auto dsp = kzc::native::Vesperdsp::get();
    ASSERT_TRUE(dsp.ok()) << dsp.error();
    struct Case {
        int first, second, third;
        double counts;
    };
    // The first byte is the highest. For example FF 00 00 is 16711680, and with the top bit set
    // 16777216 is subtracted, giving -65536.
    const Case cases[] = {
        {0x00, 0x00, 0x00, 0},
        {0x00, 0x00, 0x01, 1},
        {0x12, 0x34, 0x56, 0x123456},
        {0x7F, 0xFF, 0xFF, 8388607},
        {0x80, 0x00, 0x00, -8388608},
        {0xFF, 0xFF, 0xFF, -1},
        {0xFF, 0x00, 0x00, -65536},
        {0x01, 0x00, 0x00, 65536},
        // Only the low eight bits of each argument count.
        {0x1FF, 0x2FF, 0x3FF, -1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ((*dsp)->parsingData(c.first, c.second, c.third), c.counts * kScale)
            << c.first << "," << c.second << "," << c.third;
    }
    // Full scale is the converter's reference over the gain: 4.5 V / 24.
    EXPECT_NEAR((*dsp)->parsingData(0x7F, 0xFF, 0xFF), 187500.0, 1e-9);
}

}  // namespace
