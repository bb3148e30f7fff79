// The app's access point to the Bluetooth LE central, and its wiring into the engine: a pump
// that polls the central once per frame, and (for the simulated headband) the ears through
// which the simulated subject hears the sound cues.
#pragma once

#include <memory>
#include <optional>

#include "platform/ble/ble_central.h"
#include "platform/engine/engine.h"

namespace kzc::headset {

class Ble {
  public:
    // The process-wide central; null until the app or a test installs one.
    static ble::BleCentral* central() { return installed().get(); }
    static void setCentral(std::shared_ptr<ble::BleCentral> central) { installed() = std::move(central); }
    // Whether the radio is on; none when there is no adapter (or no central at all).
    static std::optional<bool> radioState();

  private:
    static std::shared_ptr<ble::BleCentral>& installed();
};

// Installs `central` as Ble::central() and connects it to `engine` while it lives: polled every
// frame, told the cues the speakers play, and asked by the desktop stand-in of the Android calls
// whether Bluetooth is on. Destroy it before the engine.
class BlePort {
  public:
    BlePort(engine::Engine& engine, std::shared_ptr<ble::BleCentral> central);
    ~BlePort();
    BlePort(const BlePort&) = delete;
    BlePort& operator=(const BlePort&) = delete;

    ble::BleCentral& central() const { return *central_; }

  private:
    engine::Engine& engine_;
    std::shared_ptr<ble::BleCentral> central_;
    std::shared_ptr<engine::AudioOutput> ears_;
    int pump_ = 0;
};

}  // namespace kzc::headset
