// UUID texts between the app (short "fff0" or full 128-bit text, any letter case) and Qt.
#pragma once

#include <QBluetoothUuid>
#include <string>

namespace kzc::qt_bluetooth {

// "0000fff6-0000-1000-8000-00805f9b34fb": lower case, no braces.
std::string uuidText(const QBluetoothUuid& uuid);
// Four hex digits widen on the Bluetooth base UUID; anything unreadable gives a null UUID.
QBluetoothUuid uuidFromText(const std::string& text);

}  // namespace kzc::qt_bluetooth
