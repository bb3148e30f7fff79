#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_fixture.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"

using namespace kzc::engine;

TEST(SettingsTest, SurviveARestartOnTheSameDataFolder) {
    std::string data = kzc::testing::freshFolder("prefs");
    {
        auto e = kzc::testing::makeEngine(data);
        e->settings().SetString("schoolInputfield", "第一中学");
        e->settings().SetInt("count", 3);
        e->settings().SetFloat("ratio", 2.5f);
        ASSERT_TRUE(e->settings().Save());
    }
    auto e = kzc::testing::makeEngine(data);
    EXPECT_EQ(e->settings().GetString("schoolInputfield"), "第一中学");
    EXPECT_EQ(e->settings().GetInt("count"), 3);
    EXPECT_FLOAT_EQ(e->settings().GetFloat("ratio"), 2.5f);
    EXPECT_FALSE(e->settings().HasKey("missing"));
    EXPECT_EQ(e->settings().GetString("missing", "x"), "x");
}

TEST(SettingsTest, CorruptFileIsReportedOnceKeptAsideAndReadAsEmpty) {
    std::string data = kzc::testing::freshFolder("prefs-bad");
    std::ofstream(data + "/settings.json") << "{not json";
    CaptureLog log;
    auto e = kzc::testing::makeEngine(data);
    EXPECT_FALSE(e->settings().HasKey("anything"));
    EXPECT_EQ(log.countContaining("Stored settings are unreadable"), 1);
    EXPECT_TRUE(std::filesystem::exists(data + "/settings.json.bad"));
    std::ifstream kept(data + "/settings.json.bad");
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "{not json");
    e->settings().SetString("k", "v");
    EXPECT_TRUE(e->settings().Save());
    EXPECT_TRUE(std::filesystem::exists(data + "/settings.json.bad"))
        << "saving does not touch the kept file";
}
