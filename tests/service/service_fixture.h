// An engine with the service client's components and a real HTTP client on loopback, and the
// helpers the login and upload tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../engine/engine_fixture.h"
#include "../support/app_statics.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui.h"
#include "platform/http/curl_http_client.h"
#include "service/http_access.h"
#include "service/register_components.h"
#include "shell/basic_scene_manager.h"
#include "shell/define.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/train_scene_manager.h"
#include "support/loopback_server.h"

namespace kzc::service_test {

// Creates the missing parent folders first, since opening a stream does not. The stream is a
// temporary that closes at the end of its statement, so the bytes are on file before the caller
// goes on.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, so a test that must tell the two apart has to check
// existence itself.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds one engine at a time over a data folder that outlives it. Tests start work on the engine,
// then pump frames until the HTTP client is idle.
class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Statics are reset before the engine starts, so no login state or record path from an
        // earlier test is seen by its components.
        kzc::Debug::setStderr(false);
        kzc::testing::resetAppStatics();
        dataFolder = kzc::testing::freshFolder("service-data");
        startEngine();
    }
    void TearDown() override {
        // The HTTP access was installed with a reference to this engine, so it is taken down
        // before the engine goes.
        service::Http::uninstall();
        engine_.reset();
        kzc::testing::resetAppStatics();
        kzc::Debug::setStderr(true);
    }

    // A new engine on the same data folder, as a restart of the app.
    void startEngine(const std::string& assetsFolder = "") {
        // Also runs on the first start, when there is no engine yet. The app statics are not reset
        // here, so a token or base address set earlier is still there after a restart within a
        // test.
        service::Http::uninstall();
        engine_.reset();
        engine::EngineOptions o;
        o.dataFolder = dataFolder;
        o.assetsFolder = assetsFolder;
        o.randomSeed = 1;
        o.version = "1.0";
        o.versionCode = "7";
        engine_ = std::make_unique<engine::Engine>(std::move(o));
        service::registerServiceComponents(engine_->registry());
        engine_->registry().add<shell::TrainSceneManager>();
        service::Http::install(*engine_, std::make_unique<http::CurlHttpClient>());
    }

    // Runs frames, in real time too, until `done` holds (the servers answer on their own threads).
    bool pumpUntil(const std::function<bool()>& done, double realSeconds = 10) {
        // A steady clock keeps the limit right when the system time is changed.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        while (std::chrono::steady_clock::now() < until) {
            engine_->frame();
            // Checked after a frame, so a condition that already holds still gets one frame. False
            // means that the time ran out, which callers have to assert.
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Idle means no active request, so this also succeeds after one frame when nothing was sent.
    // Tests that need a request have to check the server's list.
    bool pumpUntilIdle(double realSeconds = 10) {
        return pumpUntil([] { return service::Http::client()->activeCount() == 0; }, realSeconds);
    }

    template <class T>
    T* control(const char* name) {
        // Gives null both when no object has the name and when the object lacks the component.
        engine::Object* o = engine_->find(name);
        return o ? o->getComponent<T>() : nullptr;
    }

    engine::Engine& engine() { return *engine_; }

    std::string dataFolder;
    kzc::CaptureLog log;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace kzc::service_test
