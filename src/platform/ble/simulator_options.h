// What the simulated headband does, and which faults it shows, read from a text such as
// "sim,name=MoraventS20-77,loss=0.02,seed=7,repeat=0.01,gap=30,short=0.01,disconnect=120,none,decoys=2"
// or, for faults of the signal, "sim,off=100-130:1,move=200-205,muscle=250-260:2".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/ble/simulated_eeg.h"
#include "platform/headband/headset_model.h"

namespace kzc::ble {

// A stretch of the signal with a fault, in seconds of the stream (from the subscription on).
struct SignalFault {
    enum class Kind { ElectrodeOff, Movement, Muscle };
    Kind kind = Kind::ElectrodeOff;
    double from = 0;
    double to = 0;
    int channel = 0;  // 1 or 2; 0: both
};

// "electrode off", "movement", "muscle".
const char* faultName(SignalFault::Kind kind);

struct SimulatorOptions {
    // The model's name with a unit's suffix, as the headband advertises itself.
    std::string name = std::string(headband::kHeadset.deviceName) + "-1A2B";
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
    // off=FROM-TO[:CH] (electrode off: flat after the filter), move=FROM-TO (large slow swings on
    // both channels), muscle=FROM-TO[:CH] (broadband bursts above 20 Hz); each may repeat.
    std::vector<SignalFault> faults;
    // blinks=RATE: the subject's blinks a second with the eyes open (0 to 3).
    double blinksPerSecond = kDefaultBlinksPerSecond;
};

// Comma-separated `key=value` items and the flags "none"; a leading "sim" is allowed.
Result<SimulatorOptions> parseOptions(std::string_view text);

}  // namespace kzc::ble
