/*
 * Takes sample values through the packet writer in stages: microvolts to a clamped 24-bit count,
 * count to three bytes, then ten samples for each of two channels into one packet. The count bytes
 * are compared with a fixed table, while the later stages are read back with decodeSample, which
 * does not use the writer's code.
 */
#include "platform/ble/packet_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim_test_support.h"

namespace kzc::ble {
namespace {

using test::decodeSample;
using test::kCountMicrovolts;

TEST(PacketEncoding, CountsAreTwentyFourBitTwosComplementMostSignificantFirst) {
    struct Case {
        int32_t count;
        uint8_t b0, b1, b2;
    };
    const Case cases[] = {
        {0, 0x00, 0x00, 0x00},       {1, 0x00, 0x00, 0x01},        {-1, 0xFF, 0xFF, 0xFF},
        {256, 0x00, 0x01, 0x00},     {0x123456, 0x12, 0x34, 0x56}, {-0x123456, 0xED, 0xCB, 0xAA},
        {8388607, 0x7F, 0xFF, 0xFF}, {-8388608, 0x80, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        uint8_t out[3] = {};
        writeCount(c.count, out);
        EXPECT_EQ(out[0], c.b0) << c.count;
        EXPECT_EQ(out[1], c.b1) << c.count;
        EXPECT_EQ(out[2], c.b2) << c.count;
    }
}

TEST(PacketEncoding, MicrovoltsComeBackWithinOneCountAndClampAtTheRange) {
    // One count is about 0.0224 microvolts, so full scale is 187500. The inputs 0.01 and -0.01 are
    // less than half a count and may come back as zero, which the tolerance allows.
    const double fullScale = 8388607.0 * kCountMicrovolts;
    const double values[] = {0.0,     0.01,   -0.01,  0.5 * kCountMicrovolts, 1.0,       -1.0, 123.456,
                             -987.65, 4321.0, -50000, fullScale - 0.001,      -fullScale};
    for (double uv : values) {
        uint8_t bytes[3] = {};
        writeCount(microvoltsToCount(uv), bytes);
        EXPECT_NEAR(decodeSample(bytes), uv, kCountMicrovolts) << uv;
    }
    // 1e9 microvolts is about 4.5e10 counts, too large even for int32_t, so the limit has to apply
    // before the value is narrowed.
    EXPECT_EQ(microvoltsToCount(1e9), 8388607);
    EXPECT_EQ(microvoltsToCount(-1e9), -8388608);
    EXPECT_EQ(microvoltsToCount(std::nan("")), 0);
}

TEST(PacketEncoding, ChannelsSitAtTheirBytesAndByte31StaysUnused) {
    ChannelSamples ch1{}, ch2{};
    for (int k = 0; k < 10; ++k) {
        ch1[k] = 100.0 * (k + 1);
        ch2[k] = -7.5 * (k + 1);
    }
    const auto packet = encodePacket(17, ch1, ch2);
    ASSERT_EQ(packet.size(), 62u);
    EXPECT_EQ(packet[0], 17);
    EXPECT_EQ(packet[31], 0);
    for (int k = 0; k < 10; ++k) {
        // Sample 9 starts at byte 1 + 27 = 28 for channel 1 and 32 + 27 = 59 for channel 2, so the
        // last sample ends at byte 61.
        EXPECT_NEAR(decodeSample(&packet[1 + 3 * k]), ch1[k], kCountMicrovolts) << "channel 1 sample " << k;
        EXPECT_NEAR(decodeSample(&packet[32 + 3 * k]), ch2[k], kCountMicrovolts) << "channel 2 sample " << k;
    }
}

}  // namespace
}  // namespace kzc::ble
