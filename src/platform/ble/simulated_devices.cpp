/*
 * Builds the devices a simulated scan can find, with their names, addresses, characteristics and
 * raw advertising bytes. makeDevices() puts the headband first unless it is switched off, then
 * appends decoys whose names and addresses are computed from their index without random draws, so
 * the same options give the same list. services() and advertisingRecord() work from a finished
 * device and change nothing in it.
 */
#include "platform/ble/simulated_devices.h"

#include <algorithm>
#include <cctype>

namespace kzc::ble {

namespace {

constexpr const char* kGenericAccess = "00001800-0000-1000-8000-00805f9b34fb";
constexpr const char* kDeviceNameCharacteristic = "00002a00-0000-1000-8000-00805f9b34fb";

// The name with the case of its first letter swapped ("MoraventS20-1A2B" -> "moraventS20-1A2B").
std::string swapFirstLetterCase(std::string s) {
    for (char& c : s) {
        // The cast matters: std::isalpha is undefined for a negative char, which bytes of a
        // non-ASCII name can be.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
            break;
        }
    }
    return s;
}

std::string upperCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The low eight bits of the index fill the fifth byte, so addresses repeat after 256 decoys. Index
// 18 (0x12) gives "E8:3A:6C:00:12:01", its last digit being (18 * 7 + 3) & 15 = 1.
std::string decoyAddress(int index) {
    static const char* kHex = "0123456789ABCDEF";
    std::string address = "E8:3A:6C:00:00:00";
    address[12] = kHex[(index >> 4) & 15];
    address[13] = kHex[index & 15];
    address[16] = kHex[(index * 7 + 3) & 15];
    return address;
}

}  // namespace

std::string fullUuid(std::string_view uuid) {
    std::string out(uuid);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Short forms fill the front of the Bluetooth base UUID; text of any other length is only
    // lower-cased, not checked.
    if (out.size() == 4) return "0000" + out + "-0000-1000-8000-00805f9b34fb";
    if (out.size() == 8) return out + "-0000-1000-8000-00805f9b34fb";
    return out;
}

std::string decoyName(const std::string& headbandName, int index) {
    static const char* kOthers[] = {"HeartRate-7F", "MiBand-3C21", "JBL-Flip5", "Tile-0A9E"};
    // Index 0 gives "HeartRate-7F", 1 the swapped first letter, 2 the upper-case name, 3
    // "MiBand-3C21"; the names repeat after 12.
    switch (index % 3) {
        case 0:
            return kOthers[(index / 3) % 4];
        case 1:
            return swapFirstLetterCase(headbandName);
        default: {
            // A name in upper case already only has the first variant; use another one then.
            std::string upper = upperCase(headbandName);
            return upper == headbandName ? swapFirstLetterCase(headbandName) + "-2" : upper;
        }
    }
}

std::vector<std::string> SimulatedDevice::services() const {
    std::vector<std::string> out;
    for (const auto& c : characteristics) {
        // Keeps the order of first appearance: the headband's four characteristics give two
        // services.
        if (std::find(out.begin(), out.end(), c.service) == out.end()) out.push_back(c.service);
    }
    return out;
}

std::vector<SimulatedDevice> makeDevices(const SimulatorOptions& options) {
    std::vector<SimulatedDevice> devices;
    if (!options.noHeadband) {
        SimulatedDevice band;
        band.name = options.name;
        band.address = options.address;
        band.headband = true;
        band.rssi = -58;
        band.characteristics = {{kGenericAccess, kDeviceNameCharacteristic},
                                {kHeadbandService, kCommandCharacteristic},
                                {kHeadbandService, "0000fff2-0000-1000-8000-00805f9b34fb"},
                                {kHeadbandService, kPacketCharacteristic}};
        devices.push_back(std::move(band));
    }
    for (int i = 0; i < options.decoys; ++i) {
        SimulatedDevice decoy;
        decoy.name = decoyName(options.name, i);
        decoy.address = decoyAddress(i);
        // Runs -70, -73, -76, -79, -82 and starts over, so every decoy is typically weaker than
        // the headband.
        decoy.rssi = -70 - 3 * (i % 5);
        decoy.characteristics = {
            {kGenericAccess, kDeviceNameCharacteristic},
            {"0000180d-0000-1000-8000-00805f9b34fb", "00002a37-0000-1000-8000-00805f9b34fb"}};
        devices.push_back(std::move(decoy));
    }
    return devices;
}

std::vector<unsigned char> advertisingRecord(const SimulatedDevice& device, bool withName) {
    std::vector<unsigned char> record = {0x02, 0x01, 0x06};  // flags: general discoverable, LE only
    if (withName && !device.name.empty()) {
        const size_t length = std::min<size_t>(device.name.size(), 26);
        // The length byte counts the type byte as well: the 16-byte name "MoraventS20-1A2B" gets
        // 17.
        record.push_back(static_cast<unsigned char>(length + 1));
        record.push_back(0x09);  // complete local name
        record.insert(record.end(), device.name.begin(), device.name.begin() + static_cast<long>(length));
    }
    // Manufacturer data: a company id and the address's last bytes.
    record.insert(record.end(), {0x07, 0xFF, 0x4B, 0x5A});
    // Exactly four bytes must follow, because the 0x07 above counts the type, the two company
    // bytes and these. An address that runs out is padded with zeros.
    for (size_t i = device.address.size() >= 8 ? device.address.size() - 8 : 0, n = 0; n < 4; ++n, ++i) {
        record.push_back(i < device.address.size() ? static_cast<unsigned char>(device.address[i]) : 0);
    }
    return record;
}

}  // namespace kzc::ble
