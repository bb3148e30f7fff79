// The process-wide headset controller: the Bluetooth scene's connection steps, and the decoded
// sample stream it holds for as long as it lives (it outlives the scene).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "headset/sample_stream.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui.h"
#include "platform/headband/headset_model.h"

namespace kzc::headset {

class BTSetup : public engine::BehaviourOf<BTSetup> {
    // First, so that the names forwarded below bind to it.
    SampleStream stream_;

  public:
    static constexpr const char* kTypeName = "BTSetup";
    static inline engine::Ref<BTSetup> instance;

    // The connection stages, by name only: no field holds the current one.
    enum class States {
        None = 0,
        Scan = 1,
        Connect = 2,
        RequestMTU = 3,
        Subscribe = 4,
        Unsubscribe = 5,
        Disconnect = 6,
        Communication = 7
    };

    BTSetup() = default;
    // A copy (instantiate) takes the settings and scene references; its stream starts empty.
    BTSetup(const BTSetup& other);
    BTSetup& operator=(const BTSetup&) = delete;

    // The sample stream. Its constants, gate, ready flag, getters and packet handler are also
    // reachable under the controller's own names below.
    SampleStream& stream() { return stream_; }
    const SampleStream& stream() const { return stream_; }

    static constexpr int packetSize = SampleStream::packetSize;
    static constexpr int dataSize = SampleStream::dataSize;
    static constexpr int samplingRate = SampleStream::samplingRate;
    static constexpr int rawSize = SampleStream::rawSize;
    static constexpr int FFTSize = SampleStream::FFTSize;
    static constexpr int BandSize = SampleStream::BandSize;

    std::atomic<bool>& DataCut = stream_.DataCut;
    std::atomic<bool>& BTOn = stream_.BTOn;
    std::atomic<bool>& connectionLost = stream_.connectionLost;

    void OnDataReceived(const std::string& address, const std::string& characteristic,
                        const std::vector<std::uint8_t>& bytes) {
        stream_.OnDataReceived(address, characteristic, bytes);
    }
    int getCH1DataSize() { return stream_.getCH1DataSize(); }
    int getCH1FFTSize() { return stream_.getCH1FFTSize(); }
    std::vector<double> getCh1RawData(int len) { return stream_.getCh1RawData(len); }
    std::vector<double> getCh2RawData(int len) { return stream_.getCh2RawData(len); }
    std::vector<double> getCh1FFTData(int len) { return stream_.getCh1FFTData(len); }
    std::vector<double> getCh2FFTData(int len) { return stream_.getCh2FFTData(len); }
    std::vector<double> getCh1BandData(int len) { return stream_.getCh1BandData(len); }
    std::vector<double> getCh2BandData(int len) { return stream_.getCh2BandData(len); }
    void Data_stop() { stream_.Data_stop(); }
    void Data_Restart() { stream_.Data_Restart(); }

    static constexpr std::uint8_t kStartCommand = headband::kHeadset.startCommand;
    static constexpr int kMtu = headband::kHeadset.mtu;
    static constexpr double kScanSeconds = 3;
    static constexpr double kSubscribeDelaySeconds = 5;

    // Settings; the defaults are the headset model's.
    std::string DeviceName{headband::kHeadset.deviceName};
    std::string _serviceUUID{headband::kHeadset.service};
    std::string writeCharacteristicUUID{headband::kHeadset.commandCharacteristic};
    std::string readCharacteristicUUID{headband::kHeadset.packetCharacteristic};
    float fastDuration = 0.45f;

    // The chosen headband's address; none until a row is picked.
    std::optional<std::string> moraventAddress;
    // Device address → its row under PanelContents.
    std::map<std::string, engine::ObjectRef> scanList;

    // Scene objects.
    engine::ObjectRef PanelContents;
    engine::ObjectRef ScanItemTemplate;
    engine::ObjectRef ScanLayout;
    engine::ObjectRef ScanedLayout;
    engine::ObjectRef ConnectLayout;
    engine::ObjectRef CircleQuaterRotating5;
    engine::Ref<engine::Text> RegisteredDeviceText;
    engine::Ref<engine::Text> ConnectText;
    engine::Ref<engine::Button> ConnectButton;
    engine::ObjectRef ErrormsgDialog;

    void configure(const engine::SceneData& data) override;
    // The Bluetooth scene loaded again (to pair again after a drop): the one instance takes over
    // that scene's panels, texts and buttons from its copy, which then goes; the radio is not
    // initialised a second time.
    void takeOverScene(const BTSetup& copy);
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Scene controls.
    void ScanStart();
    void OnClickCancel();
    void OnConnect();
    void RemoveClicked();
    void NextClick();
    void NextConfirmClick();
    // The second half of picking a row (ScanItem.ScanItemClick does the first).
    void ScanItemClick();

    void AddScanItem(const std::string& name, const std::string& address, int rssi);
    void SendByte(std::uint8_t value);
    void MeasureStart();

    static std::string FullUUID(const std::string& uuid);
    static bool IsEqual(const std::string& uuid1, const std::string& uuid2);

  private:
    engine::Task ScanTimeout();
    engine::Task MeasureStartLater();
    void onAdvertising(const std::string& address, const std::string& name, int rssi,
                       const std::vector<std::uint8_t>& advertisingBytes);
    void onCharacteristic(const std::string& address, const std::string& service,
                          const std::string& characteristic);
    void onMtu(const std::string& address, int mtu);
    void onDisconnected(const std::string& address);
    std::string deviceArgument() const { return moraventAddress.value_or(std::string()); }
};

}  // namespace kzc::headset
