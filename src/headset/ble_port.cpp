#include "headset/ble_port.h"

#include "headset/subject_ears.h"
#include "platform/android/android_bridge.h"
#include "platform/ble/simulated_headband.h"

namespace kzc::headset {

namespace {

// No adapter at all reads as none; otherwise whether its radio is on.
std::optional<bool> radioOf(const ble::BleCentral& central) {
    if (!central.adapterPresent()) return std::nullopt;
    return central.bluetoothEnabled();
}

// The desktop stand-in answers the Bluetooth question from the port, falling back to its own
// fields while no central is installed.
void answerBluetoothFromPort() {
    auto* desktop = dynamic_cast<android::DesktopAndroidBridge*>(&android::bridge());
    if (!desktop || desktop->bluetoothQuery) return;
    desktop->bluetoothQuery = [desktop]() -> std::optional<bool> {
        if (Ble::central()) return Ble::radioState();
        if (!desktop->adapterPresent) return std::nullopt;
        return desktop->bluetoothEnabled;
    };
}

}  // namespace

std::shared_ptr<ble::BleCentral>& Ble::installed() {
    static std::shared_ptr<ble::BleCentral> central;
    return central;
}

std::optional<bool> Ble::radioState() {
    ble::BleCentral* c = central();
    if (!c) return std::nullopt;
    return radioOf(*c);
}

BlePort::BlePort(engine::Engine& engine, std::shared_ptr<ble::BleCentral> central)
    : engine_(engine), central_(std::move(central)) {
    Ble::setCentral(central_);
    ble::BleCentral* polled = central_.get();
    pump_ = engine_.addPump([polled](double now) { polled->poll(now); });
    if (auto* sim = dynamic_cast<ble::SimulatedHeadband*>(central_.get())) {
        ears_ = std::make_shared<SubjectEars>(*sim);
        engine_.audio().addOutput(ears_);
    }
    answerBluetoothFromPort();
}

BlePort::~BlePort() {
    // The engine may already be gone when a port outlives it by mistake; then there is nothing to undo.
    if (engine::Engine::exists() && &engine::Engine::current() == &engine_) {
        engine_.removePump(pump_);
        if (ears_) engine_.audio().removeOutput(ears_);
    }
    if (Ble::central() == central_.get()) Ble::setCentral(nullptr);
}

}  // namespace kzc::headset
