// The feeder's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace kzc::ble_feeder {

struct FeederOptions {
    std::string objectPath;  // the packet characteristic's object in the stand-in
    std::string busName = "org.bluez";
    std::string headband = "sim";   // the simulated headband's options (faults, seed)
    std::optional<double> seconds;  // stop after this long; default: until terminated
};

Result<FeederOptions> parseFeederOptions(const std::vector<std::string>& args);

inline constexpr const char* kFeederUsage =
    "usage: kzc-ble-feeder --path OBJECT_PATH [--bus-name NAME] [--headband sim,OPTIONS] [--seconds N]\n"
    "Writes the simulated headband's packets, one per 40 ms, as Value changes of the GATT\n"
    "characteristic OBJECT_PATH of a python-dbusmock stand-in on the system bus\n"
    "(DBUS_SYSTEM_BUS_ADDRESS).\n";

}  // namespace kzc::ble_feeder
