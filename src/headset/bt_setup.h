// The process-wide headset controller: the Bluetooth scene's connection steps, and (through
// SampleStream) the decoded sample stream that outlives the scene.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "headset/sample_stream.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui.h"

namespace kzc::headset {

class BTSetup : public engine::BehaviourOf<BTSetup>, public SampleStream {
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

    static constexpr std::uint8_t kStartCommand = 0x25;
    static constexpr int kMtu = 185;
    static constexpr double kScanSeconds = 3;
    static constexpr double kSubscribeDelaySeconds = 5;

    // Settings.
    std::string DeviceName = "MoraventS20";
    std::string _serviceUUID = "fff0";
    std::string writeCharacteristicUUID = "0000fff1-0000-1000-8000-00805f9b34fb";
    std::string readCharacteristicUUID = "0000fff6-0000-1000-8000-00805f9b34fb";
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
