// The BLE port on Qt Bluetooth: a discovery agent with the low-energy method for scans, one
// QLowEnergyController per connection and a QLowEnergyService per discovered service. Qt's
// signals only queue work; poll() delivers it, so every callback runs inside an engine frame and
// never inside the call that caused it.
#pragma once

#include <QBluetoothDeviceInfo>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ble/ble_central.h"

class QBluetoothDeviceDiscoveryAgent;
class QLowEnergyController;
class QLowEnergyService;
class QLowEnergyCharacteristic;

namespace kzc::qt_bluetooth {

class QtCentral : public ble::BleCentral {
  public:
    QtCentral();
    ~QtCentral() override;
    QtCentral(const QtCentral&) = delete;
    QtCentral& operator=(const QtCentral&) = delete;

    void Initialize(bool asCentral, bool asPeripheral, ble::ReadyCallback ready, ble::ErrorCallback error,
                    bool askForLocation) override;
    void ScanForPeripheralsWithServices(std::vector<std::string> serviceFilter,
                                        ble::DiscoveredCallback discovered,
                                        ble::AdvertisingCallback advertising, bool rssiOnly,
                                        bool clearPeripheralList, int recordType) override;
    void StopScan() override;
    void ConnectToPeripheral(const std::string& name, ble::ConnectCallback connected,
                             ble::ServiceCallback service, ble::CharacteristicCallback characteristic,
                             ble::DisconnectCallback disconnected) override;
    void WriteCharacteristic(const std::string& name, const std::string& service,
                             const std::string& characteristic, std::vector<uint8_t> data, int length,
                             bool withResponse, ble::WriteCallback done) override;
    void RequestMtu(const std::string& name, int mtu, ble::MtuCallback negotiated) override;
    void SubscribeCharacteristicWithDeviceAddress(const std::string& name, const std::string& service,
                                                  const std::string& characteristic,
                                                  ble::NotificationCallback plain,
                                                  ble::NotificationWithAddressCallback withAddress) override;
    void Log(const std::string& line) override;
    bool bluetoothEnabled() const override;
    bool adapterPresent() const override;
    void poll(double nowSeconds) override;

  private:
    struct Subscription {
        ble::NotificationCallback plain;
        ble::NotificationWithAddressCallback withAddress;
    };
    struct Connection {
        std::string address;  // as the app named it
        QPointer<QLowEnergyController> controller;
        std::vector<QPointer<QLowEnergyService>> services;
        ble::ConnectCallback connected;
        ble::ServiceCallback service;
        ble::CharacteristicCallback characteristic;
        ble::DisconnectCallback disconnected;
        std::map<std::string, Subscription> subscriptions;  // by characteristic UUID text
        std::map<std::string, std::vector<ble::WriteCallback>> writesAwaitingReply;
        bool wasConnected = false;
    };

    void later(std::function<void()> deliver) { pending_.push_back(std::move(deliver)); }
    void makeAgent();
    void report(const QBluetoothDeviceInfo& info);
    void onServicesFound();
    void onServiceReady(QLowEnergyService* service);
    void onNotification(const QLowEnergyCharacteristic& characteristic, const QByteArray& value);
    void onLinkLost();
    void dropConnection();
    // The connection to `name`, when it is the current one.
    Connection* connectionTo(const std::string& name);
    QLowEnergyService* serviceOf(const std::string& serviceUuid) const;

    // Receiver of Qt's signals: deleting it cuts every connection to this object.
    std::unique_ptr<QObject> context_;
    QBluetoothDeviceDiscoveryAgent* agent_ = nullptr;
    std::vector<std::function<void()>> pending_;

    // The scan in progress.
    bool scanning_ = false;
    std::vector<std::string> serviceFilter_;
    ble::DiscoveredCallback discovered_;
    ble::AdvertisingCallback advertising_;
    std::map<std::string, QBluetoothDeviceInfo> known_;  // by address text, for connecting

    std::unique_ptr<Connection> connection_;
};

}  // namespace kzc::qt_bluetooth
