/*
 * Drives the recent file list through a component: entries go in by AddRecentFile and are checked
 * in recentFiles and in the JSON file on disk, and a second component then reads that file back.
 * The tests call makeManager first, because it loads the scene that holds the component and
 * installs a counting clock, which lets saved times be compared as exact text.
 */
#include "shell/recent_file_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/settings.h"
#include "shell_fixture.h"

using namespace kzc;
using shell::RecentFileManager;

namespace {

class RecentFileManagerTest : public kzc::testing::ShellTest {
  protected:
    RecentFileManager& makeManager() {
        engine->loadSceneNow("Bluetooth");
        auto& m = engine->createObject("Recent")->addComponent<RecentFileManager>();
        // A clock that moves one second per call, from 2024-05-01 13:45:30 local time.
        std::tm start{};
        // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 mean May 2024. With tm_isdst at
        // -1, mktime works out daylight saving itself.
        start.tm_year = 124, start.tm_mon = 4, start.tm_mday = 1, start.tm_hour = 13, start.tm_min = 45,
        start.tm_sec = 30, start.tm_isdst = -1;
        auto t0 = std::chrono::system_clock::from_time_t(std::mktime(&start));
        // The counter n lives inside the mutable lambda, so the first call gives 13:45:30 and the
        // second 13:45:31.
        m.now = [t0, n = 0]() mutable { return t0 + std::chrono::seconds(n++); };
        return m;
    }
    std::string path() const { return dataFolder + "/recent_files.json"; }
    void writeFile(const std::string& text) const { std::ofstream(path()) << text; }
};

TEST_F(RecentFileManagerTest, SamePathTwiceLeavesOneEntryInFrontWithTheNewerTime) {
    auto& m = makeManager();
    m.AddRecentFile("/data/a.kzi");
    m.AddRecentFile("/data/b.kzi");
    m.AddRecentFile("/data/a.kzi");
    ASSERT_EQ(m.recentFiles.size(), 2u);
    EXPECT_EQ(m.recentFiles[0].filePath, "/data/a.kzi");
    EXPECT_EQ(m.recentFiles[0].fileName, "a.kzi");
    // The three calls took seconds 30, 31 and 32, so this entry carries the third call's time.
    EXPECT_EQ(m.recentFiles[0].savedTime, "2024-05-01T13:45:32");
    EXPECT_EQ(m.recentFiles[1].filePath, "/data/b.kzi");
    EXPECT_EQ(m.recentFiles[1].savedTime, "2024-05-01T13:45:31");
    // Paths are compared exactly.
    m.AddRecentFile("/data/A.kzi");
    EXPECT_EQ(m.recentFiles.size(), 3u);
}

TEST_F(RecentFileManagerTest, SeventhPathDropsTheOldestAndTheFileListsSixNewestFirst) {
    auto& m = makeManager();
    for (int i = 1; i <= 7; ++i) m.AddRecentFile("/data/r" + std::to_string(i) + ".kzi");
    auto text = engine::readFileWhole(path());
    ASSERT_TRUE(text);
    auto doc = json::parse(*text);
    ASSERT_TRUE(doc);
    ASSERT_EQ((*doc)["files"].size(), 6u);
    EXPECT_EQ((*doc)["files"][0]["filePath"], "/data/r7.kzi");
    EXPECT_EQ((*doc)["files"][5]["filePath"], "/data/r2.kzi");
    // Indented, members in their order.
    EXPECT_EQ(*text, json::toIndented(*doc));
    // Three nesting levels of four blanks each put twelve blanks before fileName.
    EXPECT_NE(text->find("\"filePath\": \"/data/r7.kzi\",\n            \"fileName\": \"r7.kzi\",\n           "
                         " \"savedTime\""),
              std::string::npos)
        << *text;

    // A new component reads the same six at its first run.
    auto& again = engine->createObject("Again")->addComponent<RecentFileManager>();
    engine->frame();
    ASSERT_EQ(again.recentFiles.size(), 6u);
    EXPECT_EQ(again.recentFiles[0].fileName, "r7.kzi");
}

TEST_F(RecentFileManagerTest, LoadingOddFiles) {
    auto& m = makeManager();
    m.recentFiles = {{"/keep", "keep", "t"}};
    m.LoadRecentFiles();  // no file: the list stays
    EXPECT_EQ(m.recentFiles.size(), 1u);

    // Valid JSON without a "files" member empties the list, whereas a missing file leaves it
    // alone.
    writeFile(R"({"other": []})");
    m.LoadRecentFiles();
    EXPECT_TRUE(m.recentFiles.empty());

    m.recentFiles = {{"/keep", "keep", "t"}};
    writeFile("{\"files\": [");
    kzc::CaptureLog log;
    m.LoadRecentFiles();
    EXPECT_TRUE(m.recentFiles.empty());
    EXPECT_EQ(log.countContaining("recent_files.json is not JSON"), 1);
    EXPECT_FALSE(std::filesystem::exists(path()));
    // The unreadable text is kept unchanged under the .bad name, so the next load finds no file
    // and logs nothing.
    EXPECT_EQ(engine::readFileWhole(path() + ".bad"), std::optional<std::string>("{\"files\": ["));
    m.LoadRecentFiles();  // nothing left to report
    EXPECT_EQ(log.countContaining("recent_files.json is not JSON"), 1);
}

}  // namespace
