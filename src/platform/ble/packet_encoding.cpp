/*
 * Turns two channels of microvolt samples into one notification packet, converting each sample to
 * a count and then to three bytes.
 */
#include "platform/ble/packet_encoding.h"

#include <algorithm>
#include <cmath>

namespace kzc::ble {

int32_t microvoltsToCount(double microvolts) {
    constexpr double kMax = 8388607.0;
    constexpr double kMin = -8388608.0;
    const double counts = std::round(microvolts / kMicrovoltsPerCount);
    // clamp would pass NaN through, and casting NaN to an integer is undefined.
    if (std::isnan(counts)) return 0;
    return static_cast<int32_t>(std::clamp(counts, kMin, kMax));
}

void writeCount(int32_t count, uint8_t* out) {
    // The mask keeps the low 24 bits of the two's complement: -1 becomes FF FF FF.
    const auto bits = static_cast<uint32_t>(count) & 0xFFFFFFu;
    out[0] = static_cast<uint8_t>(bits >> 16);
    out[1] = static_cast<uint8_t>(bits >> 8);
    out[2] = static_cast<uint8_t>(bits);
}

std::vector<uint8_t> encodePacket(uint8_t id, const ChannelSamples& channel1,
                                  const ChannelSamples& channel2) {
    std::vector<uint8_t> packet(kPacketBytes, 0);
    packet[0] = id;
    for (int k = 0; k < kSamplesPerPacket; ++k) {
        // The last sample, k = 9, fills bytes 28-30 here and 59-61 below.
        writeCount(microvoltsToCount(channel1[k]), &packet[kChannel1Offset + 3 * k]);
        writeCount(microvoltsToCount(channel2[k]), &packet[kChannel2Offset + 3 * k]);
    }
    return packet;
}

}  // namespace kzc::ble
