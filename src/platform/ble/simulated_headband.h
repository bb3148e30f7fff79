// A headband and its neighbours behind the BLE port, driven by the time given to poll(): the
// headband advertises, takes a connection, reports its characteristics, records the command byte,
// answers the MTU request and streams packets once subscribed. It records every call and every
// callback it delivers as one text line, so a test can compare the whole order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ble/ble_central.h"
#include "platform/ble/simulated_devices.h"
#include "platform/ble/simulated_stream.h"
#include "platform/ble/simulator_options.h"

namespace kzc::ble {

class SimulatedHeadband : public BleCentral {
  public:
    explicit SimulatedHeadband(SimulatorOptions options = {});

    void Initialize(bool asCentral, bool asPeripheral, ReadyCallback ready, ErrorCallback error,
                    bool askForLocation) override;
    void ScanForPeripheralsWithServices(std::vector<std::string> serviceFilter, DiscoveredCallback discovered,
                                        AdvertisingCallback advertising, bool rssiOnly,
                                        bool clearPeripheralList, int recordType) override;
    void StopScan() override;
    void ConnectToPeripheral(const std::string& name, ConnectCallback connected, ServiceCallback service,
                             CharacteristicCallback characteristic, DisconnectCallback disconnected) override;
    void WriteCharacteristic(const std::string& name, const std::string& service,
                             const std::string& characteristic, std::vector<uint8_t> data, int length,
                             bool withResponse, WriteCallback done) override;
    void RequestMtu(const std::string& name, int mtu, MtuCallback negotiated) override;
    void SubscribeCharacteristicWithDeviceAddress(const std::string& name, const std::string& service,
                                                  const std::string& characteristic,
                                                  NotificationCallback plain,
                                                  NotificationWithAddressCallback withAddress) override;
    void Log(const std::string& line) override;
    bool bluetoothEnabled() const override;
    bool adapterPresent() const override { return options_.adapterPresent; }
    void poll(double nowSeconds) override;

    // The simulated subject hears a sound cue: "KZC2" closes the eyes, "KZC3" opens them.
    void hearCue(std::string_view clipName);
    bool eyesClosed() const { return stream_.eeg().eyesClosed(); }

    const std::vector<std::string>& callLog() const { return callLog_; }
    void clearCallLog() { callLog_.clear(); }
    // Bytes written to the headband's command characteristic, in order.
    const std::vector<uint8_t>& commandsReceived() const { return commands_; }
    int64_t droppedPackets() const { return stream_.counters().dropped; }
    const StreamCounters& streamCounters() const { return stream_.counters(); }
    bool connected() const { return connection_.has_value(); }
    bool streaming() const { return stream_.running(); }
    bool scanning() const { return scanning_; }
    const SimulatorOptions& options() const { return options_; }
    const std::vector<SimulatedDevice>& devices() const { return devices_; }

    static constexpr int kMaxMtu = 247;

  private:
    struct Connection {
        size_t device = 0;
        double since = 0;
        DisconnectCallback disconnected;
        NotificationCallback plain;
        NotificationWithAddressCallback withAddress;
    };

    void record(std::string line) { callLog_.push_back(std::move(line)); }
    // Runs at the next poll: records `line`, then calls `deliver`.
    void later(std::string line, std::function<void()> deliver);
    void advertise(double now);
    void stream(double now);
    void dropConnection();
    std::optional<size_t> findDevice(const std::string& name) const;
    bool isConnectedTo(const std::string& name) const;
    bool isHeadbandConnection(const std::string& name, const std::string& service) const;

    SimulatorOptions options_;
    std::vector<SimulatedDevice> devices_;
    SimulatedStream stream_;
    SimRandom radio_;
    std::vector<std::string> callLog_;
    std::vector<uint8_t> commands_;
    std::vector<std::function<void()>> pending_;
    double now_ = 0;  // time of the latest poll
    bool timeKnown_ = false;
    bool polling_ = false;
    bool ready_ = false;

    // The scan in progress.
    bool scanning_ = false;
    double scanStart_ = 0;
    std::vector<std::string> serviceFilter_;
    DiscoveredCallback discovered_;
    AdvertisingCallback advertising_;
    std::vector<double> nextAdvert_;  // per device, seconds after scanStart_
    std::vector<bool> seenInScan_;

    std::optional<Connection> connection_;
};

}  // namespace kzc::ble
