// The Bluetooth LE central: the operations the app uses of a BLE library, one method per
// operation. Every callback reaches the caller on the main thread from inside poll(), never from
// inside the call that caused it, so a callback may call the port again without re-entering itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kzc::ble {

using ReadyCallback = std::function<void()>;
using ErrorCallback = std::function<void(const std::string& error)>;
using DiscoveredCallback = std::function<void(const std::string& address, const std::string& name)>;
// `name` is empty when the advertisement carried none.
using AdvertisingCallback = std::function<void(const std::string& address, const std::string& name, int rssi,
                                               const std::vector<uint8_t>& advertisingBytes)>;
using ConnectCallback = std::function<void(const std::string& address)>;
using ServiceCallback = std::function<void(const std::string& address, const std::string& serviceUuid)>;
using CharacteristicCallback = std::function<void(const std::string& address, const std::string& serviceUuid,
                                                  const std::string& characteristicUuid)>;
using DisconnectCallback = std::function<void(const std::string& address)>;
using WriteCallback = std::function<void(const std::string& characteristicUuid)>;
using MtuCallback = std::function<void(const std::string& address, int mtu)>;
using NotificationCallback =
    std::function<void(const std::string& characteristicUuid, const std::vector<uint8_t>& bytes)>;
using NotificationWithAddressCallback = std::function<void(
    const std::string& address, const std::string& characteristicUuid, const std::vector<uint8_t>& bytes)>;

class BleCentral {
  public:
    virtual ~BleCentral() = default;

    virtual void Initialize(bool asCentral, bool asPeripheral, ReadyCallback ready, ErrorCallback error,
                            bool askForLocation) = 0;
    // An empty service filter reports every device. Either callback may be empty.
    virtual void ScanForPeripheralsWithServices(std::vector<std::string> serviceFilter,
                                                DiscoveredCallback discovered,
                                                AdvertisingCallback advertising, bool rssiOnly,
                                                bool clearPeripheralList, int recordType) = 0;
    virtual void StopScan() = 0;
    // `name` is the device's address as the scan reported it. Any callback may be empty.
    virtual void ConnectToPeripheral(const std::string& name, ConnectCallback connected,
                                     ServiceCallback service, CharacteristicCallback characteristic,
                                     DisconnectCallback disconnected) = 0;
    virtual void WriteCharacteristic(const std::string& name, const std::string& service,
                                     const std::string& characteristic, std::vector<uint8_t> data, int length,
                                     bool withResponse, WriteCallback done) = 0;
    virtual void RequestMtu(const std::string& name, int mtu, MtuCallback negotiated) = 0;
    virtual void SubscribeCharacteristicWithDeviceAddress(const std::string& name, const std::string& service,
                                                          const std::string& characteristic,
                                                          NotificationCallback plain,
                                                          NotificationWithAddressCallback withAddress) = 0;
    // The library's own log; lines end up in the engine's debug log.
    virtual void Log(const std::string& line) = 0;

    // Whether the radio is present and switched on (for the radio check before scanning).
    virtual bool bluetoothEnabled() const = 0;
    // Whether the machine has a Bluetooth adapter at all (switched on or off).
    virtual bool adapterPresent() const { return true; }

    // Called once per frame on the main thread with the engine's time; delivers the callbacks due.
    virtual void poll(double nowSeconds) = 0;
};

}  // namespace kzc::ble
