// The ATT MTU BlueZ negotiated with a connected device, read from the stack itself: Qt's D-Bus
// backend leaves QLowEnergyController::mtu() unset, but BlueZ (5.62 on) shows the MTU as a
// property of each GATT characteristic of the device.
#pragma once

#include <optional>
#include <string>

namespace kzc::qt_bluetooth {

// None when there is no BlueZ on the system bus, no such device or no MTU property. Blocks for
// one D-Bus round trip.
std::optional<int> bluezNegotiatedMtu(const std::string& address);

}  // namespace kzc::qt_bluetooth
