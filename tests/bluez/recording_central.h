// A pass-through central that notes, on the engine clock, when the app's calls go out and the
// callbacks come back, so a test can check the timing of the steps over a real stack.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ble/ble_central.h"
#include "platform/engine/engine.h"

namespace kzc::qt_bluetooth::test {

// Forwards each call to inner_ and, for ready, error, characteristic, MTU and addressed
// notification callbacks, hands inner_ a wrapper that records the event before passing it on to
// the app. Discovery, connect, service, disconnect and write callbacks go through unrecorded. The
// results collect in public fields that a test reads directly; nothing here resets them. The
// wrappers capture this, so the recorder must stay alive as long as inner_ may still call back.
class RecordingCentral : public ble::BleCentral {
  public:
    // Shares ownership of inner, which must not be null: every method dereferences it unchecked.
    explicit RecordingCentral(std::shared_ptr<ble::BleCentral> inner) : inner_(std::move(inner)) {}

    struct Notification {
        std::string address;
        std::string characteristic;
        std::vector<uint8_t> bytes;
    };

    std::vector<std::string> errors;
    int readyCount = 0;
    // In this and the two times below, -1 means it has not happened yet; a later report or
    // subscription overwrites the earlier one.
    int mtuReported = -1;
    double mtuAt = -1;
    double subscribedAt = -1;
    std::vector<std::string> characteristics;  // "service characteristic", as reported
    std::vector<Notification> notifications;

    void Initialize(bool asCentral, bool asPeripheral, ble::ReadyCallback ready, ble::ErrorCallback error,
                    bool askForLocation) override {
        // The count rises before the app's callback runs, so code inside ready already sees itself
        // counted. The wrapper is handed on even when the app gave no callback, hence the check
        // before the call.
        inner_->Initialize(
            asCentral, asPeripheral,
            [this, ready] {
                ++readyCount;
                if (ready) ready();
            },
            [this, error](const std::string& e) {
                errors.push_back(e);
                if (error) error(e);
            },
            askForLocation);
    }
    void ScanForPeripheralsWithServices(std::vector<std::string> serviceFilter,
                                        ble::DiscoveredCallback discovered,
                                        ble::AdvertisingCallback advertising, bool rssiOnly,
                                        bool clearPeripheralList, int recordType) override {
        inner_->ScanForPeripheralsWithServices(std::move(serviceFilter), std::move(discovered),
                                               std::move(advertising), rssiOnly, clearPeripheralList,
                                               recordType);
    }
    void StopScan() override { inner_->StopScan(); }
    void ConnectToPeripheral(const std::string& name, ble::ConnectCallback connected,
                             ble::ServiceCallback service, ble::CharacteristicCallback characteristic,
                             ble::DisconnectCallback disconnected) override {
        // Characteristics are listed in the order they are reported, without the device address,
        // so those of several devices would mix.
        inner_->ConnectToPeripheral(
            name, std::move(connected), std::move(service),
            [this, characteristic](const std::string& a, const std::string& s, const std::string& c) {
                characteristics.push_back(s + " " + c);
                if (characteristic) characteristic(a, s, c);
            },
            std::move(disconnected));
    }
    void WriteCharacteristic(const std::string& name, const std::string& service,
                             const std::string& characteristic, std::vector<uint8_t> data, int length,
                             bool withResponse, ble::WriteCallback done) override {
        inner_->WriteCharacteristic(name, service, characteristic, std::move(data), length, withResponse,
                                    std::move(done));
    }
    void RequestMtu(const std::string& name, int mtu, ble::MtuCallback negotiated) override {
        // Keeps the size that comes back, which may differ from the one asked for, and the time of
        // the answer rather than of the request.
        inner_->RequestMtu(name, mtu, [this, negotiated](const std::string& a, int m) {
            mtuReported = m;
            mtuAt = engine::Engine::current().time();
            if (negotiated) negotiated(a, m);
        });
    }
    void SubscribeCharacteristicWithDeviceAddress(const std::string& name, const std::string& service,
                                                  const std::string& characteristic,
                                                  ble::NotificationCallback plain,
                                                  ble::NotificationWithAddressCallback withAddress) override {
        // Stamped before the call is forwarded, so the time is that of the app's request even if
        // inner_ takes long or calls back at once. Comparing it with mtuAt shows which step came
        // first.
        subscribedAt = engine::Engine::current().time();
        inner_->SubscribeCharacteristicWithDeviceAddress(
            name, service, characteristic, std::move(plain),
            [this, withAddress](const std::string& a, const std::string& c, const std::vector<uint8_t>& b) {
                // Copies the bytes, since b is only a reference for the length of the callback.
                // Data that arrives through plain is not recorded.
                notifications.push_back({a, c, b});
                if (withAddress) withAddress(a, c, b);
            });
    }
    void Log(const std::string& line) override { inner_->Log(line); }
    bool bluetoothEnabled() const override { return inner_->bluetoothEnabled(); }
    void poll(double nowSeconds) override { inner_->poll(nowSeconds); }

  private:
    std::shared_ptr<ble::BleCentral> inner_;
};

}  // namespace kzc::qt_bluetooth::test
