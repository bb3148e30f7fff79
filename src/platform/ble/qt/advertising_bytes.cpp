/*
 * Rebuilds advertising data from a parsed scan report, manufacturer entries first and service data
 * after them. Each group is sorted before it is written, and a report with neither yields the
 * marker instead.
 */
#include "advertising_bytes.h"

#include <QBluetoothUuid>
#include <algorithm>
#include <map>

namespace kzc::qt_bluetooth {

namespace {

constexpr uint8_t kManufacturerSpecific = 0xFF;
constexpr uint8_t kServiceData16 = 0x16;
constexpr uint8_t kServiceData128 = 0x21;
// One structure's length byte counts its type byte and payload.
constexpr size_t kMaxPayload = 254;

// A payload over 254 bytes is cut, because the length byte also counts the type and can hold at
// most 255. A payload of 3 bytes gets length 4.
void appendStructure(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& payload) {
    const size_t n = std::min(payload.size(), kMaxPayload);
    out.push_back(static_cast<uint8_t>(n + 1));
    out.push_back(type);
    out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
}

void appendBytes(std::vector<uint8_t>& out, const QByteArray& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> advertisingBytesOf(const QBluetoothDeviceInfo& info) {
    std::vector<uint8_t> out;
    // QMultiHash has no stable order; sort by key so equal reports give equal bytes.
    const auto manufacturer = info.manufacturerData();
    // A multimap, since the source hash may hold several entries for one company id.
    std::multimap<quint16, QByteArray> byCompany;
    for (auto it = manufacturer.cbegin(); it != manufacturer.cend(); ++it)
        byCompany.emplace(it.key(), it.value());
    for (const auto& [company, data] : byCompany) {
        // Low byte first: id 0x1234 is written as 34 12.
        std::vector<uint8_t> payload = {static_cast<uint8_t>(company & 0xff),
                                        static_cast<uint8_t>(company >> 8)};
        appendBytes(payload, data);
        appendStructure(out, kManufacturerSpecific, payload);
    }

    const auto service = info.serviceData();
    // Sorted by the UUID's text, with the UUID itself kept beside it for the encoding below.
    std::multimap<QString, std::pair<QBluetoothUuid, QByteArray>> byUuid;
    for (auto it = service.cbegin(); it != service.cend(); ++it)
        byUuid.emplace(it.key().toString(), std::make_pair(it.key(), it.value()));
    for (const auto& [text, entry] : byUuid) {
        const auto& [uuid, data] = entry;
        std::vector<uint8_t> payload;
        bool ok = false;
        // ok is set only when the UUID has a 16-bit short form. Anything else, a 32-bit one
        // included, is written in the full 128-bit form.
        const quint16 shortId = uuid.toUInt16(&ok);
        if (ok) {
            payload = {static_cast<uint8_t>(shortId & 0xff), static_cast<uint8_t>(shortId >> 8)};
        } else {
            // 128-bit UUIDs go least significant byte first on the air.
            const QByteArray raw = uuid.toRfc4122();
            // toRfc4122 gives the most significant byte first, so the copy runs backwards.
            payload.assign(raw.rbegin(), raw.rend());
        }
        appendBytes(payload, data);
        appendStructure(out, ok ? kServiceData16 : kServiceData128, payload);
    }

    // The result is therefore never empty.
    if (out.empty()) out = kAdvertisingMarker;
    return out;
}

}  // namespace kzc::qt_bluetooth
