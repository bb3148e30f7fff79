// The headband's notification packet, as the headset model lays it out: byte 0 the packet id
// (counted modulo 25), bytes 1-30 channel 1 and bytes 32-61 channel 2, ten samples each as 24-bit
// two's complement counts, most significant byte first. Byte 31 is unused.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/headband/headset_model.h"

namespace kzc::ble {

// One converter count in microvolts (4.5 V reference, gain 24, 23-bit magnitude).
inline constexpr double kMicrovoltsPerCount = headband::kHeadset.microvoltsPerCount;

inline constexpr int kPacketBytes = headband::kHeadset.packetBytes;
inline constexpr int kSamplesPerPacket = headband::kHeadset.samplesPerPacket;
inline constexpr int kPacketsPerSecond = headband::kHeadset.packetsPerSecond;
inline constexpr int kChannel1Offset = headband::kHeadset.channelOffsets[0];
inline constexpr int kChannel2Offset = headband::kHeadset.channelOffsets[1];
// writeCount writes three bytes a sample.
static_assert(headband::kHeadset.bytesPerSample == 3);

// Rounded to the nearest count and clamped to the 24-bit range.
int32_t microvoltsToCount(double microvolts);
void writeCount(int32_t count, uint8_t* out);

using ChannelSamples = std::array<double, kSamplesPerPacket>;

std::vector<uint8_t> encodePacket(uint8_t id, const ChannelSamples& channel1, const ChannelSamples& channel2);

}  // namespace kzc::ble
