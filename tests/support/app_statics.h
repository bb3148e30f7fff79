// The state the app keeps in process-wide static fields, set back to what a fresh process holds:
// the login state and the language flags, Define's addresses, KZCManager's current record and the
// listeners of its first-page event, and the singletons' instances (PlayerInfo, BTSetup,
// SoundManager). Test fixtures of the app derive from AppStaticsTest instead of clearing each
// field by hand. The record and saved-login keys are set once per process from the settings; the
// few tests that set another one put the default back themselves.
#pragma once

#include <gtest/gtest.h>

#include "headset/bt_setup.h"
#include "shell/basic_scene_manager.h"
#include "shell/define.h"
#include "shell/kzc_manager.h"
#include "shell/player_info.h"
#include "shell/singletion.h"
#include "sound/sound_manager.h"

namespace kzc::testing {

inline void resetAppStatics() {
    using shell::BasicSceneManager;
    BasicSceneManager::api_token.clear();
    BasicSceneManager::center_type.clear();
    BasicSceneManager::center_code.clear();
    BasicSceneManager::center_name.clear();
    BasicSceneManager::member_name.clear();
    BasicSceneManager::cont_count = 0;
    BasicSceneManager::less_count = 0;
    BasicSceneManager::hangle = BasicSceneManager::english = BasicSceneManager::chinese = false;
    BasicSceneManager::japanese = BasicSceneManager::russian = false;
    shell::Define::URL.clear();
    shell::Define::LoginURL.clear();
    shell::Define::AnalysisURL.clear();
    shell::KZCManager::savePath.clear();
    shell::KZCManager::saveFileName.clear();
    shell::KZCManager::BackFirstPage_evt.removeAllListeners();
    shell::Singletion<shell::PlayerInfo>::resetForTests();
    headset::BTSetup::instance = {};
    sound::SoundManager::instance = {};
}

class AppStaticsTest : public ::testing::Test {
  protected:
    void SetUp() override { resetAppStatics(); }
    void TearDown() override { resetAppStatics(); }
};

}  // namespace kzc::testing
