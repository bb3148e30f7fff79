/*
 * Turns Bluetooth UUIDs into lower-case text and back, reading four-character text as a 16-bit hex
 * number.
 */
#include "uuid_text.h"

#include <charconv>

namespace kzc::qt_bluetooth {

std::string uuidText(const QBluetoothUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toLower().toStdString();
}

QBluetoothUuid uuidFromText(const std::string& text) {
    if (text.size() == 4) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        // Parsing stops at the first non-hex character; without the end check "ff0g" would pass as
        // 0xff0.
        if (ec != std::errc() || end != text.data() + text.size()) return {};
        return QBluetoothUuid(static_cast<quint16>(value));
    }
    return QBluetoothUuid(QString::fromStdString(text));
}

}  // namespace kzc::qt_bluetooth
