// An engine with the components of the shell and of the controllers its main scene holds,
// on a fresh data folder, with the process-wide singleton state reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../engine/engine_fixture.h"
#include "../support/app_statics.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/register_components.h"

#include "display/register_components.h"
#include "measurement/register_components.h"
#include "service/register_components.h"
#include "subject/register_components.h"

namespace kzc::testing {

inline void registerMainSceneComponents(engine::ComponentRegistry& r) {
    shell::registerShellComponents(r);
    subject::registerSubjectComponents(r);
    measurement::registerMeasurementComponents(r);
    display::registerDisplayComponents(r);
    service::registerServiceComponents(r);
}

class ShellTest : public kzc::testing::AppStaticsTest {
  protected:
    void SetUp() override {
        AppStaticsTest::SetUp();
        kzc::Debug::setStderr(false);
        dataFolder = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine = makeEngine(dataFolder);
        registerMainSceneComponents(engine->registry());
    }
    void TearDown() override {
        engine.reset();
        AppStaticsTest::TearDown();
    }

    // Loads "KZC" and runs one frame, so every controller has run its first step.
    shell::KZCManager& loadMainScene() {
        EXPECT_TRUE(engine->loadSceneNow("KZC"));
        engine->frame();
        auto* m = engine->findComponent<shell::KZCManager>();
        EXPECT_NE(m, nullptr);
        return *m;
    }
    engine::Object* object(const std::string& path) const {
        for (auto* s : engine->loadedScenes()) {
            if (auto* o = s->find(path)) return o;
        }
        return nullptr;
    }

    std::string dataFolder;
    std::unique_ptr<engine::Engine> engine;
};

}  // namespace kzc::testing
