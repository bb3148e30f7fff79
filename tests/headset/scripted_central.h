// A BLE central that records the app's calls and keeps its callbacks, so a test can play the
// radio's part by hand (advertisements, characteristics, MTU answers, disconnects).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ble/ble_central.h"

namespace kzc::headset::test {

// Records and stores, and never calls back by itself: a test plays the radio by invoking the kept
// callbacks. They are empty until the app has made the matching call, and a repeated call replaces
// the one kept before.
class ScriptedCentral : public ble::BleCentral {
  public:
    struct Write {
        std::string device, service, characteristic;
        std::vector<std::uint8_t> data;
        // The length as the caller passed it, kept apart from data.size() so that a mismatch can
        // be seen.
        int length;
        bool withResponse;
    };

    // The ready callback is dropped, so a test can make start-up fail through initError but cannot
    // report success from here.
    void Initialize(bool, bool, ble::ReadyCallback, ble::ErrorCallback error, bool) override {
        calls.push_back("initialize");
        initError = std::move(error);
    }
    // Of the two result callbacks just the advertising one is kept. The calls entry is a bare
    // "scan"; the arguments are held in scanFilter and scanArgs.
    void ScanForPeripheralsWithServices(std::vector<std::string> filter, ble::DiscoveredCallback,
                                        ble::AdvertisingCallback advertising, bool rssiOnly, bool clear,
                                        int recordType) override {
        calls.push_back("scan");
        scanFilter = std::move(filter);
        scanArgs = {rssiOnly, clear, recordType};
        advertise = std::move(advertising);
    }
    void StopScan() override { calls.push_back("stop scan"); }
    // The connect and service callbacks are dropped, so the app learns about the connection only
    // through onCharacteristic and onDisconnect.
    void ConnectToPeripheral(const std::string& name, ble::ConnectCallback, ble::ServiceCallback,
                             ble::CharacteristicCallback characteristic,
                             ble::DisconnectCallback disconnected) override {
        calls.push_back("connect " + name);
        onCharacteristic = std::move(characteristic);
        onDisconnect = std::move(disconnected);
    }
    void WriteCharacteristic(const std::string& name, const std::string& service,
                             const std::string& characteristic, std::vector<std::uint8_t> data, int length,
                             bool withResponse, ble::WriteCallback) override {
        calls.push_back("write");
        writes.push_back({name, service, characteristic, std::move(data), length, withResponse});
    }
    void RequestMtu(const std::string& name, int mtu, ble::MtuCallback negotiated) override {
        calls.push_back("request mtu " + std::to_string(mtu) + " " + name);
        onMtu = std::move(negotiated);
    }
    // The app hears notifications through the callback with the address; the plain one is never
    // called.
    void SubscribeCharacteristicWithDeviceAddress(const std::string& name, const std::string& service,
                                                  const std::string& characteristic,
                                                  ble::NotificationCallback,
                                                  ble::NotificationWithAddressCallback withAddress) override {
        calls.push_back("subscribe " + name + " " + service + " " + characteristic);
        onNotification = std::move(withAddress);
    }
    void Log(const std::string& line) override { calls.push_back("log " + line); }
    bool bluetoothEnabled() const override { return radioOn; }
    void poll(double) override {}

    struct ScanArgs {
        bool rssiOnly = false, clear = false;
        int recordType = 0;
    };

    bool radioOn = true;
    // Calls in the order they were made, so a test can check the sequence across methods;
    // bluetoothEnabled() and poll() leave no entry.
    std::vector<std::string> calls;
    std::vector<Write> writes;
    std::vector<std::string> scanFilter;
    ScanArgs scanArgs;
    ble::ErrorCallback initError;
    ble::AdvertisingCallback advertise;
    ble::CharacteristicCallback onCharacteristic;
    ble::DisconnectCallback onDisconnect;
    ble::MtuCallback onMtu;
    ble::NotificationWithAddressCallback onNotification;
};

}  // namespace kzc::headset::test
