// The Bluetooth scene on a virtual-clock engine with a BLE central behind the port, and the
// few ways a person or a test reaches into it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../engine/engine_fixture.h"
#include "headset/ble_port.h"
#include "headset/bt_setup.h"
#include "headset/register_components.h"
#include "headset/scan_item.h"
#include "platform/android/android_bridge.h"
#include "platform/base/debug_log.h"
#include "platform/ble/simulated_headband.h"
#include "platform/engine/ui.h"
#include "shell/scene_controls.h"

namespace kzc::headset::test {

// A desktop bridge that never starts a settings program.
inline std::shared_ptr<android::DesktopAndroidBridge> quietBridge() {
    auto bridge = std::make_shared<android::DesktopAndroidBridge>();
    bridge->launchDesktopTools = false;
    android::setBridge(bridge);
    return bridge;
}

class BluetoothScene {
  public:
    // `central` null: no port is installed.
    explicit BluetoothScene(std::shared_ptr<ble::BleCentral> central, const std::string& tag = "bluetooth")
        : bridge(quietBridge()), engine(kzc::testing::makeEngine(kzc::testing::freshFolder(tag))) {
        registerHeadsetComponents(engine->registry());
        engine->registry().add<shell::Rotate>();
        if (central) port = std::make_unique<BlePort>(*engine, std::move(central));
    }
    ~BluetoothScene() {
        port.reset();
        engine.reset();
        android::setBridge(nullptr);
    }

    // Loads the scene and runs its first frame (Start: dialog hidden, gate closed, initialize).
    void load() {
        ASSERT_TRUE(engine->loadSceneNow("Bluetooth"));
        engine->frame();
        ASSERT_NE(setup(), nullptr);
    }

    BTSetup* setup() const { return BTSetup::instance.get(); }
    engine::Object* object(const std::string& name) const { return engine->find(name); }
    bool shown(const std::string& name) const {
        engine::Object* o = object(name);
        return o && o->activeInHierarchy();
    }
    // A person's click on the button named `name`.
    bool click(const std::string& name) const {
        engine::Object* o = object(name);
        auto* button = o ? o->getComponent<engine::Button>() : nullptr;
        return button && button->click();
    }
    // The rows under PanelContents that are not on their way out, in order.
    std::vector<ScanItem*> rows() const {
        std::vector<ScanItem*> out;
        engine::Object* panel = object("PanelContents");
        if (!panel) return out;
        for (const auto& child : panel->children()) {
            if (child->pendingDestroy()) continue;
            if (auto* item = child->getComponent<ScanItem>()) out.push_back(item);
        }
        return out;
    }
    std::string text(const std::string& name) const {
        engine::Object* o = object(name);
        auto* t = o ? o->getComponent<engine::Text>() : nullptr;
        return t ? t->text : std::string("<none>");
    }

    std::shared_ptr<android::DesktopAndroidBridge> bridge;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<BlePort> port;
};

// Picks the first row and connects, up to a ready connection (BTOn) on the simulated headband.
inline void scanPickAndConnect(BluetoothScene& scene) {
    ASSERT_TRUE(scene.click("ScanButton"));
    scene.engine->runFor(3.1);
    ASSERT_FALSE(scene.rows().empty());
    scene.rows().front()->ScanItemClick();
    ASSERT_TRUE(scene.click("ConnectDeviceButton"));
    ASSERT_TRUE(scene.engine->runUntil([&] { return scene.setup()->BTOn.load(); }, 2));
}

}  // namespace kzc::headset::test
