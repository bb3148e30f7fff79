// What the simulated headband does, and which faults it shows, read from a text such as
// "sim,name=MoraventS20-77,loss=0.02,seed=7,repeat=0.01,gap=30,short=0.01,disconnect=120,none,decoys=2".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::ble {

struct SimulatorOptions {
    std::string name = "MoraventS20-1A2B";
    std::string address = "C4:7F:51:1A:2B:3C";
    uint64_t seed = 1;
    double lossRate = 0;    // share of packets never sent
    double repeatRate = 0;  // share of packets sent twice with the same id
    double shortRate = 0;   // share of packets sent a few bytes short
    // Seconds into the stream at which a run of `gapPackets` packets goes missing, once.
    std::optional<double> gapAt;
    int gapPackets = 30;
    // Seconds after a connection is made at which the headband drops it.
    std::optional<double> disconnectAfter;
    bool noHeadband = false;  // only decoys advertise
    int decoys = 0;
    bool adapterPresent = true;
    bool radioOn = true;
};

// Comma-separated `key=value` items and the flags "none"; a leading "sim" is allowed.
Result<SimulatorOptions> parseOptions(std::string_view text);

}  // namespace kzc::ble
