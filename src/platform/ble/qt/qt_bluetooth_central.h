// The Bluetooth LE central on the system's Bluetooth stack through Qt Bluetooth (BlueZ over
// D-Bus on Linux). This header stays free of Qt so the composition root can include it.
#pragma once

#include <memory>

#include "platform/ble/ble_central.h"
#include "platform/engine/engine.h"

namespace kzc::qt_bluetooth {

// Makes the central. Qt delivers its Bluetooth signals through an event loop: when the process
// has no Qt application yet (headless runs), one is made here and its events are processed from
// an engine pump every frame, paced so that engine time does not outrun the wall clock. With an
// application that runs its own loop (the window) nothing is pumped.
std::shared_ptr<ble::BleCentral> makeQtBluetoothCentral(engine::Engine& engine);

}  // namespace kzc::qt_bluetooth
