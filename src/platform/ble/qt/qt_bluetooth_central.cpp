#include "qt_bluetooth_central.h"

#include "qt_central.h"
#include "qt_event_pump.h"

namespace kzc::qt_bluetooth {

namespace {

// The central plus the pump that runs Qt's events (when no Qt loop runs them) before the port's
// poll of the same frame: the port is installed after this pump is added.
class PumpedCentral : public QtCentral {
  public:
    explicit PumpedCentral(engine::Engine& engine) : engine_(engine) {
        ensureQtApplication();
        pump_ = engine_.addPump([this](double now) { events_.pump(now); });
    }
    ~PumpedCentral() override {
        if (pump_ && engine::Engine::exists() && &engine::Engine::current() == &engine_)
            engine_.removePump(pump_);
    }

  private:
    engine::Engine& engine_;
    PacedEventPump events_;
    int pump_ = 0;
};

}  // namespace

std::shared_ptr<ble::BleCentral> makeQtBluetoothCentral(engine::Engine& engine) {
    return std::make_shared<PumpedCentral>(engine);
}

}  // namespace kzc::qt_bluetooth
