// The advertising bytes handed to the app with each scan report. BlueZ does not pass the raw
// advertisement up, only what it parsed from it, so the bytes are rebuilt as advertising data
// structures (length, type, payload) from the parsed parts: manufacturer data (type 0xFF, the
// company id little-endian first) and service data (0x16 for 16-bit, 0x21 for 128-bit UUIDs).
// A device that advertised neither still advertised something, so it gets the flags structure
// 02 01 06 (LE general discoverable, no BR/EDR) as a marker: the app only asks whether
// advertising bytes are present.
#pragma once

#include <QBluetoothDeviceInfo>
#include <cstdint>
#include <vector>

namespace kzc::qt_bluetooth {

inline const std::vector<uint8_t> kAdvertisingMarker = {0x02, 0x01, 0x06};

std::vector<uint8_t> advertisingBytesOf(const QBluetoothDeviceInfo& info);

}  // namespace kzc::qt_bluetooth
