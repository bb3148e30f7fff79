// The headband model the app speaks to, described once: how it advertises, its service and
// characteristics, the start command and MTU, its notification packet and what one converter count
// means. The decoder, the scan, the simulated headband and the signal library's header are all
// checked against this one description (see docs/engine.md, "Add a headset model").
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kzc::headband {

struct HeadsetModel {
    // The advertised name starts with this (matched case-sensitively).
    std::string_view deviceName;
    // The service as the scan and the subscription name it (short form), and its two
    // characteristics in full 128-bit form.
    std::string_view service;
    std::string_view serviceFull;
    std::string_view commandCharacteristic;  // written: the start command
    std::string_view packetCharacteristic;   // notified: the sample packets
    std::uint8_t startCommand;
    int mtu;

    // The notification packet: byte 0 the packet id counted modulo `packetsPerSecond`, then per
    // channel `samplesPerPacket` samples of `bytesPerSample` bytes from its offset on.
    int packetBytes;
    int packetsPerSecond;
    int samplesPerPacket;
    int bytesPerSample;
    static constexpr int channels = 2;
    std::array<int, channels> channelOffsets;

    // One converter count in microvolts.
    double microvoltsPerCount;

    constexpr int samplingRate() const { return packetsPerSecond * samplesPerPacket; }
    // Every channel's samples lie inside the packet and after the id byte, and no two overlap.
    constexpr bool layoutFits() const {
        const int run = samplesPerPacket * bytesPerSample;
        for (int c = 0; c < channels; ++c) {
            const int at = channelOffsets[static_cast<std::size_t>(c)];
            if (at < 1 || at + run > packetBytes) return false;
            for (int d = c + 1; d < channels; ++d) {
                const int other = channelOffsets[static_cast<std::size_t>(d)];
                if (at < other + run && other < at + run) return false;
            }
        }
        return true;
    }
};

// The two-channel headband: 62-byte packets, 25 a second, ten 24-bit samples per channel
// (most significant byte first, byte 31 unused), 4.5 V reference at gain 24.
inline constexpr HeadsetModel kMoraventS20{
    .deviceName = "MoraventS20",
    .service = "fff0",
    .serviceFull = "0000fff0-0000-1000-8000-00805f9b34fb",
    .commandCharacteristic = "0000fff1-0000-1000-8000-00805f9b34fb",
    .packetCharacteristic = "0000fff6-0000-1000-8000-00805f9b34fb",
    .startCommand = 0x25,
    .mtu = 185,
    .packetBytes = 62,
    .packetsPerSecond = 25,
    .samplesPerPacket = 10,
    .bytesPerSample = 3,
    .channelOffsets = {1, 32},
    .microvoltsPerCount = 4.5e6 / (24.0 * 8388607.0),
};

static_assert(kMoraventS20.layoutFits());

// The model this build speaks to.
inline constexpr const HeadsetModel& kHeadset = kMoraventS20;

}  // namespace kzc::headband
