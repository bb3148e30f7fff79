/*
 * Takes the user from an empty list to a running headband link, one callback setting off the next.
 * ScanStart fills the panel with rows, a picked row shows the connect pane, and OnConnect waits
 * for the command characteristic before it sends the start command and asks for the MTU. The MTU
 * answer marks the link as up and, after a delay, subscribes to the packets, which go to the
 * sample stream. One instance survives scene loads and adopts the objects of a later scene's copy.
 * BTOn, connectionLost and DataCut live in the stream and are shared with it by reference.
 */
#include "headset/bt_setup.h"

#include <algorithm>
#include <cctype>

#include "headset/ble_port.h"
#include "headset/scan_item.h"
#include "platform/base/debug_log.h"
#include "platform/engine/scene_data.h"

namespace kzc::headset {

namespace {

// A reference that is unset or whose object is gone is skipped, so callers need not check their
// panels first.
void setShown(const engine::ObjectRef& object, bool shown) {
    if (auto* o = object.get()) o->setActive(shown);
}

std::string upperCase(std::string text) {
    // The unsigned char parameter matters: std::toupper is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

// scanList and DataCut are not taken over, so a copy starts with no rows and with its own stream's
// gate setting.
BTSetup::BTSetup(const BTSetup& other)
    : engine::BehaviourOf<BTSetup>(other),
      DeviceName(other.DeviceName),
      _serviceUUID(other._serviceUUID),
      writeCharacteristicUUID(other.writeCharacteristicUUID),
      readCharacteristicUUID(other.readCharacteristicUUID),
      fastDuration(other.fastDuration),
      moraventAddress(other.moraventAddress),
      PanelContents(other.PanelContents),
      ScanItemTemplate(other.ScanItemTemplate),
      ScanLayout(other.ScanLayout),
      ScanedLayout(other.ScanedLayout),
      ConnectLayout(other.ConnectLayout),
      CircleQuaterRotating5(other.CircleQuaterRotating5),
      RegisteredDeviceText(other.RegisteredDeviceText),
      ConnectText(other.ConnectText),
      ConnectButton(other.ConnectButton),
      ErrormsgDialog(other.ErrormsgDialog) {
    // BTOn and connectionLost are references bound to this object's own stream_, so only their
    // values are carried across. Binding them to the other object's atomics would tie two
    // controllers to one stream.
    BTOn = other.BTOn.load();
    connectionLost = other.connectionLost.load();
}

// Settings missing from the scene data keep their present value, which by default is the headset
// model's. BTOn is different: without an entry it becomes false.
void BTSetup::configure(const engine::SceneData& d) {
    DeviceName = d.string("DeviceName", DeviceName);
    _serviceUUID = d.string("_serviceUUID", _serviceUUID);
    writeCharacteristicUUID = d.string("writeCharacteristicUUID", writeCharacteristicUUID);
    readCharacteristicUUID = d.string("readCharacteristicUUID", readCharacteristicUUID);
    fastDuration = d.number("fastDuration", fastDuration);
    // Only a JSON string counts as an address. A null or missing entry leaves the optional as it
    // was, so "no headband chosen" stays distinct from a chosen one.
    if (d.has("moraventAddress") && d.json()["moraventAddress"].is_string()) {
        moraventAddress = d.string("moraventAddress");
    }
    BTOn = d.boolean("BTOn", false);

    PanelContents = d.object("PanelContents");
    ScanItemTemplate = d.object("ScanItemTemplate");
    ScanLayout = d.object("ScanLayout");
    ScanedLayout = d.object("ScanedLayout");
    ConnectLayout = d.object("ConnectLayout");
    CircleQuaterRotating5 = d.object("CircleQuaterRotating5");
    RegisteredDeviceText = d.component<engine::Text>("RegisteredDeviceText");
    ConnectText = d.component<engine::Text>("ConnectText");
    ConnectButton = d.component<engine::Button>("ConnectButton");
    ErrormsgDialog = d.object("ErrormsgDialog");
}

// Decides which instance is the controller. The first to wake registers itself and is kept across
// scene loads; a later one hands over its scene references and is destroyed.
void BTSetup::Awake() {
    auto& engine = engine::Engine::current();
    if (!instance) {
        instance = this;
        engine.dontDestroyOnLoad(&gameObject());
    } else if (instance.get() != this) {
        // A later scene brought its own copy: the first one keeps the connection, and the
        // scene's objects are the copy's.
        instance->takeOverScene(*this);
        // The handover has to come before this, while the copy's references can still be read.
        engine.destroy(&gameObject());
    }
}

// Only scene objects change hands. The UUIDs, the device name and moraventAddress stay as the
// surviving instance holds them.
void BTSetup::takeOverScene(const BTSetup& copy) {
    PanelContents = copy.PanelContents;
    ScanItemTemplate = copy.ScanItemTemplate;
    ScanLayout = copy.ScanLayout;
    ScanedLayout = copy.ScanedLayout;
    ConnectLayout = copy.ConnectLayout;
    CircleQuaterRotating5 = copy.CircleQuaterRotating5;
    RegisteredDeviceText = copy.RegisteredDeviceText;
    ConnectText = copy.ConnectText;
    ConnectButton = copy.ConnectButton;
    ErrormsgDialog = copy.ErrormsgDialog;
    // The rows of the old scene are gone with it; a new scan lists the headbands again.
    scanList.clear();
    // This ends a pending ScanTimeout or MeasureStartLater, which belong to the old scene's steps.
    // With ScanTimeout gone nothing else would end a running scan, hence the StopScan that
    // follows.
    stopAllCoroutines();
    if (ble::BleCentral* central = Ble::central()) central->StopScan();
    setShown(ErrormsgDialog, false);
    // Clearing BTOn lets OnConnect run again, since it returns at once while the flag is set.
    // DataCut closes the stream's gate, so packets that still arrive are dropped.
    BTOn = false;
    DataCut = true;
    kzc::Debug::log("BTSetup: the Bluetooth scene again, to pair a headband again");
}

void BTSetup::Start() {
    // A copy that lost out in Awake must not initialise the central again.
    if (instance.get() != this) return;
    setShown(ErrormsgDialog, false);
    DataCut = true;
    ble::BleCentral* central = Ble::central();
    if (!central) {
        kzc::Debug::log("BTSetup: no Bluetooth LE central is installed");
        return;
    }
    central->Initialize(
        true, false, [] {}, [](const std::string& error) { kzc::Debug::log(error); }, false);
}

// The check keeps a discarded copy from clearing the reference to the surviving controller when it
// is destroyed.
void BTSetup::OnDestroy() {
    if (instance.get() == this) instance = {};
}

// ---- scanning

void BTSetup::ScanStart() {
    if (auto* panel = PanelContents.get()) {
        auto& engine = engine::Engine::current();
        for (const auto& row : panel->children()) engine.destroy(row.get());
    }
    // The map has to be emptied along with the rows. AddScanItem ignores addresses it finds here,
    // so a headband left in the map would not be listed again.
    scanList.clear();
    setShown(CircleQuaterRotating5, true);
    // Started before the central is looked up, so the rotating circle goes away after the timeout
    // even when there is no central to scan with.
    startCoroutine(ScanTimeout());

    ble::BleCentral* central = Ble::central();
    if (!central) return;
    // The callbacks hold a Ref rather than a plain this, so one that arrives after the controller
    // is destroyed finds null and does nothing. The other callbacks in this class follow the same
    // pattern.
    engine::Ref<BTSetup> self(this);
    central->ScanForPeripheralsWithServices(
        {}, nullptr,
        [self](const std::string& address, const std::string& name, int rssi,
               const std::vector<std::uint8_t>& bytes) {
            if (BTSetup* s = self.get()) s->onAdvertising(address, name, rssi, bytes);
        },
        true, true, 255);
}

// Ends the scan after kScanSeconds (3) whether or not a headband was found, then swaps the
// rotating circle for the result pane.
engine::Task BTSetup::ScanTimeout() {
    co_await engine::WaitForSeconds(kScanSeconds);
    if (ble::BleCentral* central = Ble::central()) central->StopScan();
    setShown(ScanedLayout, true);
    setShown(CircleQuaterRotating5, false);
}

void BTSetup::onAdvertising(const std::string& address, const std::string& name, int rssi,
                            const std::vector<std::uint8_t>& advertisingBytes) {
    // The scan is started with an empty service list, so the choice of devices is made here. The
    // name only has to contain DeviceName: if that were "AB", "AB-01" would pass and "ab-01" would
    // not.
    if (name.empty()) return;
    // Case-sensitive on purpose: the headband advertises its name exactly.
    if (name.find(DeviceName) == std::string::npos || advertisingBytes.empty()) return;
    AddScanItem(name, address, rssi);
}

// Adds one row per address. A device that advertises repeatedly keeps its first row, with the name
// and signal strength of that first time. If the panel or template is missing nothing is recorded,
// so a later advertisement can still add the row.
void BTSetup::AddScanItem(const std::string& name, const std::string& address, int rssi) {
    if (scanList.count(address)) return;
    engine::Object* panel = PanelContents.get();
    engine::Object* original = ScanItemTemplate.get();
    if (!panel || !original) return;
    auto& engine = engine::Engine::current();
    engine::Object* row = engine.instantiate(*original, panel);
    row->transform.localScale = {1, 1, 1};
    // A copy of a hidden template would be hidden too, so the row is switched on explicitly.
    row->setActive(true);
    if (auto* text = row->getComponentInChildren<engine::Text>()) text->text = name;
    auto* item = row->getComponent<ScanItem>();
    if (item) {
        item->Name = name;
        item->Address = address;
        item->Rssi = rssi;
    }
    // The copied click still points at the template's row; point it at this one.
    if (auto* button = row->getComponent<engine::Button>()) {
        button->onClick.removeAllListeners();
        // If the row has no ScanItem this reference is empty, and the click does nothing.
        engine::Ref<ScanItem> target(item);
        button->onClick.addListener([target] {
            if (ScanItem* i = target.get()) i->ScanItemClick();
        });
    }
    scanList[address] = row;
}

void BTSetup::ScanItemClick() {
    setShown(ConnectLayout, true);
    setShown(ScanLayout, false);
    setShown(ScanedLayout, false);
}

// Slides the result pane to local y -800 over fastDuration; the pane stays active, and the scan is
// not touched.
void BTSetup::OnClickCancel() {
    if (auto* panel = ScanedLayout.get())
        engine::Engine::current().tweens().moveLocalY(panel, -800, fastDuration);
}

// Forgets the chosen headband only. An open connection and BTOn stay as they are, while later
// calls pass an empty address through deviceArgument.
void BTSetup::RemoveClicked() {
    if (auto* text = RegisteredDeviceText.get()) text->text.clear();
    moraventAddress.reset();
}

// ---- connecting

void BTSetup::OnConnect() {
    if (BTOn) return;
    ble::BleCentral* central = Ble::central();
    if (!central) return;
    // A row can be picked before the scan's 3 seconds are over, so the scan is ended here before
    // connecting.
    central->StopScan();
    engine::Ref<BTSetup> self(this);
    central->ConnectToPeripheral(
        deviceArgument(), nullptr, nullptr,
        [self](const std::string& address, const std::string& service, const std::string& characteristic) {
            if (BTSetup* s = self.get()) s->onCharacteristic(address, service, characteristic);
        },
        [self](const std::string& address) {
            if (BTSetup* s = self.get()) s->onDisconnected(address);
        });
}

// Runs for each characteristic reported. Everything but the command characteristic of the
// headset's service is ignored, so the next steps start only once there is something to write the
// start command to.
void BTSetup::onCharacteristic(const std::string&, const std::string& service,
                               const std::string& characteristic) {
    if (!IsEqual(service, _serviceUUID) || !IsEqual(characteristic, writeCharacteristicUUID)) return;
    SendByte(kStartCommand);
    ble::BleCentral* central = Ble::central();
    if (!central) return;
    engine::Ref<BTSetup> self(this);
    central->RequestMtu(deviceArgument(), kMtu, [self](const std::string& address, int mtu) {
        if (BTSetup* s = self.get()) s->onMtu(address, mtu);
    });
}

// The answer itself is what counts; the granted MTU value is not looked at. The link is reported
// as up at once, although the packet subscription follows only after kSubscribeDelaySeconds (5).
void BTSetup::onMtu(const std::string&, int) {
    startCoroutine(MeasureStartLater());
    if (auto* text = ConnectText.get()) text->text = "已连接";
    if (auto* button = ConnectButton.get()) {
        // The connect button becomes the "next" button. Its old listeners go first, otherwise one
        // press would run the earlier action as well as NextClick.
        button->onClick.removeAllListeners();
        engine::Ref<BTSetup> self(this);
        button->onClick.addListener([self] {
            if (BTSetup* s = self.get()) s->NextClick();
        });
        button->interactable = true;
    }
    // Cleared before BTOn is set, so code that sees the new link does not also read the flag of an
    // earlier drop.
    connectionLost = false;
    BTOn = true;
}

// Sets connectionLost before clearing BTOn, so whoever sees the link down because of a drop can
// already see the reason. No reconnection is tried here; with BTOn false, OnConnect is open again.
void BTSetup::onDisconnected(const std::string& address) {
    if (ble::BleCentral* central = Ble::central()) central->Log("Device disconnected: " + address);
    connectionLost = true;
    BTOn = false;
}

// Runs as a coroutine so the frame loop goes on during the wait. takeOverScene cancels it if the
// Bluetooth scene is loaded again meanwhile.
engine::Task BTSetup::MeasureStartLater() {
    co_await engine::WaitForSeconds(kSubscribeDelaySeconds);
    MeasureStart();
}

// Writes a single byte to the command characteristic. The completion callback is empty, so callers
// go on without knowing whether the write arrived.
void BTSetup::SendByte(std::uint8_t value) {
    ble::BleCentral* central = Ble::central();
    if (!central) return;
    central->WriteCharacteristic(deviceArgument(), _serviceUUID, writeCharacteristicUUID, {value}, 1, false,
                                 [](const std::string&) {});
}

// Directs the packet characteristic's notifications to OnDataReceived. Subscribing alone fills no
// queue: Start leaves DataCut set, and packets are dropped until it is cleared.
void BTSetup::MeasureStart() {
    ble::BleCentral* central = Ble::central();
    if (!central) return;
    engine::Ref<BTSetup> self(this);
    central->SubscribeCharacteristicWithDeviceAddress(
        deviceArgument(), _serviceUUID, readCharacteristicUUID, nullptr,
        [self](const std::string& address, const std::string& characteristic,
               const std::vector<std::uint8_t>& bytes) {
            if (BTSetup* s = self.get()) s->OnDataReceived(address, characteristic, bytes);
        });
}

// ---- going on

void BTSetup::NextClick() {
    // Without a link the user gets a message instead of the next scene. NextConfirmClick is the
    // way on regardless: it loads the same scene with BTOn held at false.
    if (!BTOn) {
        setShown(ErrormsgDialog, true);
        return;
    }
    kzc::Debug::log("NextClick false");
    engine::Engine::current().loadScene("KZC");
}

void BTSetup::NextConfirmClick() {
    BTOn = false;
    engine::Engine::current().loadScene("KZC");
}

// ---- UUIDs

std::string BTSetup::FullUUID(const std::string& uuid) {
    // Places a 16-bit UUID in the Bluetooth base UUID: "180D" becomes
    // "0000180D-0000-1000-8000-00805F9B34FB".
    return "0000" + uuid + "-0000-1000-8000-00805F9B34FB";
}

// Compares UUIDs regardless of letter case and of short or full form. A text of exactly 4
// characters is expanded first, so "180d" equals "0000180D-0000-1000-8000-00805F9B34FB"; any other
// length is compared as it stands.
bool BTSetup::IsEqual(const std::string& uuid1, const std::string& uuid2) {
    const std::string a = uuid1.size() == 4 ? FullUUID(uuid1) : uuid1;
    const std::string b = uuid2.size() == 4 ? FullUUID(uuid2) : uuid2;
    return upperCase(a) == upperCase(b);
}

}  // namespace kzc::headset
