/*
 * Checks that settings written through one engine can be read by the next one on the same data
 * folder, and that an unreadable file does not stop the engine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_fixture.h"
#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"

using namespace kzc::engine;
using kzc::CaptureLog;

TEST(SettingsTest, SurviveARestartOnTheSameDataFolder) {
    std::string data = kzc::testing::freshFolder("prefs");
    {
        auto e = kzc::testing::makeEngine(data);
        e->settings().setString("schoolInputfield", "第一中学");
        e->settings().setInt("count", 3);
        e->settings().setFloat("ratio", 2.5f);
        ASSERT_TRUE(e->settings().save());
    }
    auto e = kzc::testing::makeEngine(data);
    EXPECT_EQ(e->settings().getString("schoolInputfield"), "第一中学");
    EXPECT_EQ(e->settings().getInt("count"), 3);
    EXPECT_FLOAT_EQ(e->settings().getFloat("ratio"), 2.5f);
    EXPECT_FALSE(e->settings().hasKey("missing"));
    EXPECT_EQ(e->settings().getString("missing", "x"), "x");
}

TEST(SettingsTest, CorruptFileIsReportedOnceKeptAsideAndReadAsEmpty) {
    std::string data = kzc::testing::freshFolder("prefs-bad");
    std::ofstream(data + "/settings.json") << "{not json";
    // Set up before the engine, so a message logged during construction is counted as well.
    CaptureLog log;
    auto e = kzc::testing::makeEngine(data);
    EXPECT_FALSE(e->settings().hasKey("anything"));
    // Exactly one report, although the settings have also been queried by now.
    EXPECT_EQ(log.countContaining("Stored settings are unreadable"), 1);
    EXPECT_TRUE(std::filesystem::exists(data + "/settings.json.bad"));
    std::ifstream kept(data + "/settings.json.bad");
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "{not json");
    // Saving must work again after the bad file was moved aside.
    e->settings().setString("k", "v");
    EXPECT_TRUE(e->settings().save());
    EXPECT_TRUE(std::filesystem::exists(data + "/settings.json.bad"))
        << "saving does not touch the kept file";
}
