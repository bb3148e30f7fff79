/*
 * Checks what follows a usable analysis reply: the result file beside the record, the finished
 * bar, the end view with its two buttons, and the list of recent files. analyse() uploads, waits
 * for the reply and then runs the engine until the timed result step is done. The list test skips
 * the upload and starts that step directly.
 */
#include <gtest/gtest.h>

#include "upload_fixture.h"

using namespace kzc;
using namespace kzc::service_test;
using test_support::Behaviour;
using test_support::CannedReply;
using test_support::LoopbackServer;

namespace {

class ResultStepTest : public UploadTest {
  protected:
    // Needs a measured record in place beforehand, since an upload without one sends nothing. The
    // reply is set before the upload starts, so one server can serve several analyses in a row.
    void analyse(LoopbackServer& server, const std::string& token, const std::string& viewer) {
        server.setReply(CannedReply{200, {}, analysisReply(token, viewer)});
        // Hiding and showing the panel gives a second analysis in the same test the same start as
        // the first.
        panel()->setActive(false);
        panel()->setActive(true);
        startMeasurementUpload();
        ASSERT_TRUE(pumpUntilIdle());
        // The step must still be running once the reply is handled and be over after runFor(3);
        // the pair shows that it is spread over frames and not finished inside the reply handler.
        ASSERT_FALSE(ar->resultStep().done());
        engine().runFor(3);
        ASSERT_TRUE(ar->resultStep().done());
    }
    // Returns the live list by reference, so tests can fill or clear what the result step will
    // extend.
    std::vector<shell::RecentFiles>& recent() { return shell::PlayerInfo::Instance()->recentFileList; }
};

TEST_F(ResultStepTest, WritesTheKzfBesideTheRecordFinishesTheBarAndShowsTheEndView) {
    LoopbackServer server;
    shell::Define::setBaseAddress(server.url("/"));
    measuredRecord("20240501_li.kzi");
    shell::PlayerInfo::Instance()->RecentFile_Name = "A|B|3|7|Li";
    shell::PlayerInfo::Instance()->RecentFile_Date = "2024-05-01";

    analyse(server, "tok-1", "https://viewer/1");

    // analysisReply() derives the file content from the token, so tok-1 gives KZF-tok-1. The name
    // is the record's with .kzi turned into .kzf.
    EXPECT_EQ(readFile(dataFolder + "/20240501_li.kzf"), "KZF-tok-1");
    EXPECT_EQ(shell::KZCManager::saveFileName, "20240501_li.kzf");
    EXPECT_EQ(textOf("LoadingText"), "KZ2_DownloadComplete");
    EXPECT_EQ(textOf("PercentageText"), "100%");
    EXPECT_FLOAT_EQ(bar(), 1.0f);
    EXPECT_TRUE(endView()->activeSelf());
    EXPECT_EQ(log.count("MemberConfirm2 start"), 1);

    ASSERT_EQ(recent().size(), 1u);
    EXPECT_EQ(recent()[0].Name, "Li");
    EXPECT_EQ(recent()[0].Date, "2024-05-01");
    EXPECT_EQ(recent()[0].State, "[complete]");
    // The stored copy is compared as exact text, so member order and spacing count too.
    EXPECT_EQ(engine().settings().getString("recentFileList"),
              R"({"files":[{"Name":"Li","Date":"2024-05-01","State":"[complete]"}]})");

    // OK hides the end view (the main screen then starts the next subject).
    ASSERT_TRUE(control<engine::Button>("EndViewOkButton")->click());
    EXPECT_FALSE(endView()->activeSelf());
}

TEST_F(ResultStepTest, TheShowButtonOpensTheAddressOfTheLatestAnalysis) {
    LoopbackServer server;
    shell::Define::setBaseAddress(server.url("/"));
    measuredRecord();
    analyse(server, "tok-1", "https://viewer/first");
    analyse(server, "tok-2", "https://viewer/second");

    auto* show = control<engine::Button>("EndViewShowURLButton");
    // With both handlers still bound, one click would open the first address as well as the
    // second.
    EXPECT_EQ(show->onClick.listenerCount(), 1u) << "earlier handlers are removed before binding";
    ASSERT_TRUE(show->click());
    EXPECT_EQ(engine().application().openedUrls, std::vector<std::string>{"https://viewer/second"});
}

TEST_F(ResultStepTest, TheListKeepsAtMostFiftyEntriesOldestFirstAndStoresTheNameAfterTheLastBar) {
    struct Case {
        std::size_t before;
        const char* name;
        std::size_t after;
        const char* firstName;  // of the stored list
        const char* stored;
    };
    // 49 entries plus one make 50 and nothing is dropped; 50 plus one make 51, so old0 goes and
    // old1 leads. "A|B|3|7|Li" is stored as "Li", while "Solo" has no bar and is stored whole.
    for (Case c : {Case{49, "A|B|3|7|Li", 50, "old0", "Li"}, Case{50, "Solo", 50, "old1", "Solo"}}) {
        SCOPED_TRACE(c.before);
        // Both cases share one engine and one PlayerInfo, so the first case's 50 entries would
        // otherwise add to the second's.
        recent().clear();
        for (std::size_t i = 0; i < c.before; ++i)
            recent().emplace_back("old" + std::to_string(i), "d", "[complete]");
        shell::PlayerInfo::Instance()->RecentFile_Name = c.name;
        shell::PlayerInfo::Instance()->RecentFile_Date = "2024-06-01";
        measuredRecord();

        ar->startCoroutine(ar->MemberConfirm2());
        engine().runFor(3);

        ASSERT_EQ(recent().size(), c.after);
        EXPECT_EQ(recent().front().Name, c.firstName);
        EXPECT_EQ(recent().back().Name, c.stored);
        // The settings copy is parsed and checked on its own, because trimming the list in memory
        // would not prove that the trimmed list was stored.
        auto stored = json::parse(engine().settings().getString("recentFileList"));
        ASSERT_TRUE(stored);
        EXPECT_EQ((*stored)["files"].size(), c.after);
        EXPECT_EQ((*stored)["files"].back()["Name"], c.stored);
    }
}

}  // namespace
