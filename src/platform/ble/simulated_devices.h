// The devices the simulated radio can see: the headband (unless switched off) and its decoys,
// with the services and characteristics each one reports after a connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ble/simulator_options.h"
#include "platform/headband/headset_model.h"

namespace kzc::ble {

// The headband's identifiers, as the headset model gives them.
inline constexpr const char* kHeadbandService = headband::kHeadset.serviceFull.data();
inline constexpr const char* kCommandCharacteristic = headband::kHeadset.commandCharacteristic.data();
inline constexpr const char* kPacketCharacteristic = headband::kHeadset.packetCharacteristic.data();

struct GattCharacteristic {
    std::string service;
    std::string characteristic;
};

struct SimulatedDevice {
    std::string name;
    std::string address;
    bool headband = false;
    int rssi = -60;  // typical level; each advertisement varies around it
    std::vector<GattCharacteristic> characteristics;
    std::vector<std::string> services() const;
};

// The headband first (when present), then the decoys in order.
std::vector<SimulatedDevice> makeDevices(const SimulatorOptions& options);

// The name of decoy `index`: another device, then the headband's name in other letter case.
std::string decoyName(const std::string& headbandName, int index);

// A UUID in the form a stack reports it: 128 bits, lower case ("fff0" widens to
// "0000fff0-0000-1000-8000-00805f9b34fb").
std::string fullUuid(std::string_view uuid);

// The raw advertisement: flags, the name when sent, and manufacturer data.
std::vector<unsigned char> advertisingRecord(const SimulatedDevice& device, bool withName);

}  // namespace kzc::ble
