// Drives a simulated headband the way the app does, up to a running subscription.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ble/simulated_headband.h"

namespace kzc::ble::test {

inline constexpr double kCountMicrovolts = 4.5e6 / (24.0 * 8388607.0);

// The decoder's view of one sample: 24-bit two's complement, first byte most significant.
inline double decodeSample(const uint8_t* bytes) {
    int32_t v = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
    if (v & 0x800000) v -= 0x1000000;
    return v * kCountMicrovolts;
}

struct Received {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::string> addresses;
};

// Initializes, connects to the headband's address and subscribes at time `t`, polling as a frame
// loop would; afterwards every notification lands in `received`.
inline void subscribe(SimulatedHeadband& sim, Received& received, double t = 0.0) {
    sim.Initialize(
        true, false, [] {}, [](const std::string&) {}, false);
    sim.poll(t);
    const std::string address = sim.options().address;
    sim.ConnectToPeripheral(address, nullptr, nullptr, nullptr, nullptr);
    sim.poll(t);
    sim.SubscribeCharacteristicWithDeviceAddress(
        address, "fff0", "0000fff6-0000-1000-8000-00805f9b34fb", nullptr,
        [&received](const std::string& from, const std::string&, const std::vector<uint8_t>& bytes) {
            received.addresses.push_back(from);
            received.packets.push_back(bytes);
        });
}

// Channel samples of every full-length packet, in order, in microvolts.
inline std::vector<double> channelSamples(const std::vector<std::vector<uint8_t>>& packets, int channel) {
    std::vector<double> out;
    const int offset = channel == 1 ? 1 : 32;
    for (const auto& p : packets) {
        if (p.size() != 62) continue;
        for (int k = 0; k < 10; ++k) out.push_back(decodeSample(&p[static_cast<size_t>(offset + 3 * k)]));
    }
    return out;
}

}  // namespace kzc::ble::test
