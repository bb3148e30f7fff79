// The whole measurement road against the analysis service on loopback: what the app wrote, what
// the service stored, what the operator sees afterwards, and what the log keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "../support/app_statics.h"
#include "headset/bt_setup.h"
#include "platform/ble/simulated_headband.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/engine/ui.h"
#include "records/record_format.h"
#include "road_kit.h"
#include "shell/basic_scene_manager.h"
#include "shell/kzc_manager.h"

namespace kzc::road_test {
namespace {

std::string shownText(headless::Operator& op, const std::string& name) {
    engine::Object* o = op.control(name);
    return o ? headless::Operator::textOf(*o) : std::string("(no " + name + ")");
}

// The four cells of a row of the recent-record list on the first page.
std::vector<std::string> recentRow(headless::Operator& op, std::size_t index) {
    std::vector<std::string> cells;
    engine::Object* list = op.control("RecentFileList");
    engine::Object* row = list && index < list->childCount() ? list->child(index) : nullptr;
    if (!row || !row->activeSelf()) return cells;
    for (std::size_t k = 0; k < row->childCount(); ++k)
        cells.push_back(headless::Operator::textOf(*row->child(k)));
    return cells;
}

std::optional<json::Json> decipheredResult(const fs::path& kzf) {
    auto plain = crypto::AESCrypto::AESDecrypt128(readFile(kzf));
    return plain ? json::parse(*plain) : std::nullopt;
}

std::string lastPathPart(const std::string& url) {
    return url.substr(url.rfind('/') + 1);
}

TEST(MeasureRoad, StoresTheWrittenRecordAndShowsTheResult) {
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    RoadApp app(service->url(), freshFolder("app"));
    ASSERT_TRUE(app.ok()) << app.error();
    auto o = app.options("demo_subject.json");

    ASSERT_TRUE(app.roads().login(o).ok());
    const std::string loginToken = shell::BasicSceneManager::api_token;
    ASSERT_FALSE(loginToken.empty());
    ASSERT_TRUE(app.roads().connectHeadband().ok());
    auto result = app.roads().measureSubject(o);
    ASSERT_TRUE(result.ok()) << result.error();
    const std::string renewedToken = shell::BasicSceneManager::api_token;
    EXPECT_NE(renewedToken, loginToken) << "the service hands out a new token with every analysis";

    // The service keeps exactly the bytes the app wrote.
    const std::string written = readFile(result->recordPath);
    ASSERT_FALSE(written.empty()) << result->recordPath;
    auto stored = service->storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(readFile(stored[0]), written);
    EXPECT_EQ(stored[0].stem().string(), lastPathPart(result->viewerUrl));

    // The result file lies beside the record under the record's name and deciphers to the analysis.
    fs::path kzf = fs::path(result->recordPath).replace_extension(".kzf");
    EXPECT_EQ(fs::path(result->resultPath), kzf);
    auto analysis = decipheredResult(kzf);
    ASSERT_TRUE(analysis && analysis->is_object()) << "the KZF does not decipher to JSON";
    EXPECT_EQ(analysis->value("id", std::string()), lastPathPart(result->viewerUrl));
    // The service gets the coded name: school, grade, class and number before the name.
    EXPECT_EQ((*analysis)["subject"].value("info_name", std::string()), "第一中学|3|2|7|王小明");

    // The analysis panel shows the counts the service sent back (quota 100, one used).
    EXPECT_EQ(shownText(app.op(), "RegisterCountText"), "1");
    EXPECT_EQ(shownText(app.op(), "LessCountText"), "99");
    EXPECT_EQ(shell::BasicSceneManager::cont_count, 1);

    // OK leads to the next subject's form; home shows the finished record first in the list.
    ASSERT_TRUE(app.op().click("EndViewOkButton").ok());
    ASSERT_TRUE(app.op().waitActive("InformationInputDialog2", 5).ok());
    ASSERT_TRUE(app.op().click("HomeButton").ok());
    ASSERT_TRUE(app.op().waitActive("MainWindow", 5).ok());
    auto plain = crypto::AESCrypto::AESDecrypt128(written);
    ASSERT_TRUE(plain.ok());
    auto record = records::parseRecord(*plain);
    ASSERT_TRUE(record.ok()) << record.error();
    auto row = recentRow(app.op(), 0);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[1], "王小明");
    EXPECT_EQ(row[2], record->fields.date);
    EXPECT_EQ(row[3], "[complete]");
    EXPECT_TRUE(recentRow(app.op(), 1).empty()) << "one measurement, one row";

    // No secret reaches the debug log, in any line.
    auto lines = app.log().texts();
    ASSERT_FALSE(lines.empty());
    for (const std::string& secret : {std::string(kPassword), loginToken, renewedToken}) {
        auto found = linesContaining(lines, secret);
        EXPECT_TRUE(found.empty()) << "a secret is logged in: " << found.front();
    }
}

TEST(MeasureRoad, CountsEveryLostPacketOfALossyHeadband) {
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    RoadApp app(service->url(), freshFolder("app"), "sim,loss=0.02,seed=7");
    ASSERT_TRUE(app.ok()) << app.error();
    ble::SimulatedHeadband* sim = app.host().simulatedHeadband();
    ASSERT_NE(sim, nullptr);

    // The app reads the stream only while it measures (packets outside are cut on purpose), so
    // the headband's breaks are summed over the frames in which the app took packets. This pump
    // runs after the headband's, so a flip of the cut seen here applies from this frame's packets
    // on, and the previous frame's reading is the edge of the window.
    struct Window {
        bool prevCut = true;
        std::int64_t prevBreaks = 0, openedAt = 0, seen = 0;
        int windows = 0;
    } w;
    app.engine().addPump([&](double) {
        auto* bt = headset::BTSetup::instance.get();
        const bool cut = !bt || bt->DataCut;
        const std::int64_t breaks = sim->streamCounters().sequenceBreaks;
        if (w.prevCut && !cut) {
            w.openedAt = w.prevBreaks;
            ++w.windows;
        }
        if (!w.prevCut && cut) w.seen += w.prevBreaks - w.openedAt;
        w.prevCut = cut;
        w.prevBreaks = breaks;
    });

    auto result = app.roads().measure(app.options("demo_subject.json"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(app.op().control("EndView")->activeInHierarchy());
    EXPECT_EQ(service->storedRecords().size(), 1u);

    auto* bt = headset::BTSetup::instance.get();
    ASSERT_NE(bt, nullptr);
    if (!w.prevCut) w.seen += w.prevBreaks - w.openedAt;
    EXPECT_GE(w.windows, 1) << "the app never took packets";
    EXPECT_GT(bt->stream().lossCheckCount, 100) << "about 2 % of 8000 packets go missing";
    EXPECT_EQ(bt->stream().lossCheckCount, w.seen)
        << "all breaks of the session: " << sim->streamCounters().sequenceBreaks;
}

// The token expires after a second; the road waits past that between login and measurement.
TEST(MeasureRoad, RefusedTokenStoresNothingAndWritesNoResult) {
    ServiceProcess::Options options;
    options.serveArgs = {"--token-ttl", "1"};
    auto service = ServiceProcess::start(freshFolder("service"), options);
    ASSERT_TRUE(service);
    RoadApp app(service->url(), freshFolder("app"));
    ASSERT_TRUE(app.ok()) << app.error();
    auto o = app.options("demo_subject.json");

    ASSERT_TRUE(app.roads().login(o).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_TRUE(app.roads().connectHeadband().ok());
    auto result = app.roads().measureSubject(o);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("KZ_NetworkError"), std::string::npos) << result.error();
    EXPECT_TRUE(app.log().contains("code 401"));

    EXPECT_TRUE(service->storedRecords().empty());
    std::vector<fs::path> kzf;
    for (auto& entry : fs::directory_iterator(app.dataDir()))
        if (entry.path().extension() == ".kzf") kzf.push_back(entry.path());
    EXPECT_TRUE(kzf.empty()) << kzf.front();
    // The record itself stays for a later resend.
    EXPECT_TRUE(fs::exists(shell::KZCManager::savePath));
}

// A headband that drops once the record is written takes nothing away: the closing text, the
// upload and the result follow as for any subject.
TEST(MeasureRoad, AHeadbandThatDropsAfterTheRecordIsWrittenLeavesTheUploadAndTheResult) {
    kzc::testing::resetAppStatics();
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    // A first subject shows how long after pairing the closing text begins (the record written).
    double connectedAt = -1;
    double closingAt = -1;
    {
        RoadApp first(service->url(), freshFolder("app-first"));
        ASSERT_TRUE(first.ok()) << first.error();
        auto o = first.options("demo_subject.json");
        ASSERT_TRUE(first.roads().login(o).ok());
        double lastLook = 0;
        const int watch = first.engine().addPump([&](double now) {
            ble::SimulatedHeadband* headband = first.host().simulatedHeadband();
            if (connectedAt < 0 && headband && headband->connected()) connectedAt = now;
            if (closingAt < 0 && now - lastLook >= 0.1) {
                lastLook = now;
                if (first.log().contains("BLEDAta savefileName")) closingAt = now;
            }
        });
        ASSERT_TRUE(first.roads().connectHeadband().ok());
        auto firstResult = first.roads().measureSubject(o);
        ASSERT_TRUE(firstResult.ok());
        EXPECT_FALSE(firstResult->viewerUrl.empty()) << "first";
        first.engine().removePump(watch);
    }
    ASSERT_GE(connectedAt, 0);
    ASSERT_GT(closingAt, connectedAt);
    // A second app in the same process, as after a restart of the program.
    kzc::testing::resetAppStatics();

    // The second headband drops a second after that, in the closing text's three seconds.
    RoadApp app(service->url(), freshFolder("app"),
                "sim,seed=2,disconnect=" + std::to_string(closingAt - connectedAt + 1.0));
    ASSERT_TRUE(app.ok()) << app.error();
    auto o = app.options("demo_subject.json");
    ASSERT_TRUE(app.roads().login(o).ok());
    ASSERT_TRUE(app.roads().connectHeadband().ok());
    auto result = app.roads().measureSubject(o);
    ASSERT_TRUE(result.ok()) << result.error();
    ble::SimulatedHeadband* headband = app.host().simulatedHeadband();
    ASSERT_NE(headband, nullptr);
    EXPECT_FALSE(headband->connected()) << "the headband did not drop";
    EXPECT_FALSE(app.log().contains("Measurement stopped: the headband disconnected"));
    EXPECT_FALSE(result->viewerUrl.empty());
    EXPECT_TRUE(fs::exists(result->resultPath)) << result->resultPath;
}

// The headband drops the connection 40 s after it was made, during the background phase: the
// operator is told at once, the app is back on the first page, and nothing is written or sent.
TEST(MeasureRoad, AHeadbandThatDisconnectsStopsTheMeasurementAtOnce) {
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    RoadApp app(service->url(), freshFolder("app"), "sim,disconnect=40");
    ASSERT_TRUE(app.ok()) << app.error();
    auto o = app.options("demo_subject.json");
    ASSERT_TRUE(app.roads().login(o).ok());
    ASSERT_TRUE(app.roads().connectHeadband().ok());

    // The engine time of the frame that saw the drop; the road ends on the frame that shows the dialog.
    double dropped = -1;
    const int watch = app.engine().addPump([&](double now) {
        auto* headset = headset::BTSetup::instance.get();
        if (dropped < 0 && headset && headset->connectionLost) dropped = now;
    });
    auto result = app.roads().measureSubject(o);
    const double told = app.engine().time();
    app.engine().removePump(watch);
    EXPECT_TRUE(app.op().control("ErrorMsgDialog")->activeInHierarchy());

    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("头带已断开连接，测量已停止"), std::string::npos) << result.error();
    ASSERT_GE(dropped, 0);
    EXPECT_GE(told, dropped);
    EXPECT_LT(told - dropped, 1.0) << "told " << told - dropped << " s after the drop";
    EXPECT_TRUE(app.log().contains("Measurement stopped: the headband disconnected"));
    // The first page, as the home button leaves it.
    EXPECT_TRUE(app.op().control("MainWindow")->activeInHierarchy());
    EXPECT_FALSE(app.op().control("MeasureWindow")->activeInHierarchy());
    // The form keeps nothing of the broken measurement.
    for (const char* field : {"NameInputfield", "HeightInputfield", "BirthdayInputField"}) {
        engine::Object* f = app.op().control(field);
        ASSERT_NE(f, nullptr) << field;
        EXPECT_EQ(f->getComponent<engine::InputField>()->text, "") << field;
    }

    // A new measurement with the headband gone is refused with the same words, not started.
    engine::Object* ok = app.op().control("ErrorMsgDialog")->find("OkButton");
    ASSERT_TRUE(ok && ok->getComponent<engine::Button>()->click());
    app.engine().frame();
    auto again = app.roads().measureSubject(o);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find("头带已断开连接"), std::string::npos) << again.error();

    for (auto& entry : fs::directory_iterator(app.dataDir()))
        EXPECT_NE(entry.path().extension(), ".kzi") << "a record was written: " << entry.path();
    EXPECT_TRUE(service->storedRecords().empty());

    // The way back: the first page offers to pair again, with the login kept. The Bluetooth scene
    // comes again, run by the one BTSetup (no second radio initialisation), and pairs once more.
    app.op().control("ErrorMsgDialog")->find("OkButton")->getComponent<engine::Button>()->click();
    app.engine().frame();
    ASSERT_TRUE(app.op().control("PairAgainButton")->activeInHierarchy()) << "no way back to pairing";
    headset::BTSetup* before = headset::BTSetup::instance.get();
    const std::string token = shell::BasicSceneManager::api_token;
    ASSERT_TRUE(app.op().click("PairAgainButton").ok());
    ASSERT_TRUE(app.op()
                    .waitFor([] { return engine::Engine::current().activeScene()->name() == "Bluetooth"; }, 5,
                             "the Bluetooth scene")
                    .ok());
    app.engine().frame();
    EXPECT_EQ(headset::BTSetup::instance.get(), before);
    int setups = 0;
    for (engine::Scene* s : app.engine().loadedScenes())
        for (auto& root : s->roots())
            if (root->getComponentInChildren<headset::BTSetup>(true)) ++setups;
    EXPECT_EQ(setups, 1);
    ASSERT_TRUE(app.roads().connectHeadband().ok()) << "the scene's controls reach the kept BTSetup";
    const auto& calls = app.host().simulatedHeadband()->callLog();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "initialize"), 1);
    EXPECT_EQ(shell::BasicSceneManager::api_token, token);
    EXPECT_FALSE(app.op().control("PairAgainButton")->activeInHierarchy());
}

}  // namespace
}  // namespace kzc::road_test
