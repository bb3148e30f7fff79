// Scanning, the found-devices rows, picking a row, and the controller's life across scenes.
#include <gtest/gtest.h>

#include <algorithm>

#include "bluetooth_scene_fixture.h"
#include "scripted_central.h"

namespace kzc::headset::test {
namespace {

// What matters to these tests is that it is not empty, since an advert without bytes gets no row.
const std::vector<std::uint8_t> kAdvertising = {0x02, 0x01, 0x06};

// Starts each test after the scene's first frame, so `calls` already holds "initialize" and the
// expected lists have to include it.
struct ScriptedScene : ::testing::Test {
    std::shared_ptr<ScriptedCentral> central = std::make_shared<ScriptedCentral>();
    BluetoothScene scene{central, "bt-scan"};
    void SetUp() override { scene.load(); }
    // Counts stops over the whole life of the central, not since the last scan.
    int stopScans() const {
        return static_cast<int>(std::count(central->calls.begin(), central->calls.end(), "stop scan"));
    }
};

TEST_F(ScriptedScene, RowsListTheNamesContainingTheDeviceNameOncePerAddressInDiscoveryOrder) {
    ASSERT_TRUE(scene.click("ScanButton"));
    ASSERT_TRUE(central->advertise);
    // The radio is asked for everything; choosing by device name is left to the controller, which
    // the adverts below put to the test.
    EXPECT_TRUE(central->scanFilter.empty());
    EXPECT_TRUE(central->scanArgs.rssiOnly);
    EXPECT_TRUE(central->scanArgs.clear);
    EXPECT_EQ(central->scanArgs.recordType, 255);

    struct Advert {
        const char* address;
        const char* name;
        int rssi;
        bool withBytes;
    };
    const Advert adverts[] = {
        {"AA:00", "MoraventS20-1A2B", -58, true},   // listed
        {"AA:01", "HeartRate-7F", -70, true},       // another device
        {"AA:02", "moraventS20-1A2B", -61, true},   // other letter case
        {"AA:03", "MORAVENTS20", -62, true},        // other letter case
        {"AA:04", "", -50, true},                   // no name
        {"AA:05", "MoraventS20-77", -63, false},    // no advertising bytes
        {"AA:06", "xMoraventS20", -66, true},       // extra characters before: listed
        {"AA:00", "MoraventS20-1A2B", -40, true},   // same address again
        {"AA:00", "MoraventS20-other", -41, true},  // same address, another name
        {"AA:07", "MoraventS20", -67, true},        // the bare name: listed
    };
    // No frame runs between these adverts and the reading of the rows, so a row has to be created
    // within the advert callback itself.
    for (const Advert& a : adverts) {
        central->advertise(a.address, a.name, a.rssi,
                           a.withBytes ? kAdvertising : std::vector<std::uint8_t>{});
    }

    const auto rows = scene.rows();
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::tuple<std::string, std::string, int>> expected = {
        {"AA:00", "MoraventS20-1A2B", -58}, {"AA:06", "xMoraventS20", -66}, {"AA:07", "MoraventS20", -67}};
    // Ten adverts leave three rows. "AA:00" keeps its first name and its first strength of -58,
    // although later adverts bring -40 and another name: a known address is skipped, not updated.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [address, name, rssi] = expected[i];
        EXPECT_EQ(rows[i]->Address, address);
        EXPECT_EQ(rows[i]->Name, name);
        EXPECT_EQ(rows[i]->Rssi, rssi);
        engine::Object& row = rows[i]->gameObject();
        EXPECT_TRUE(row.activeSelf());
        EXPECT_EQ(row.transform.localScale.x, 1.f);
        EXPECT_EQ(row.getComponentInChildren<engine::Text>()->text, name);
    }
    EXPECT_EQ(scene.setup()->scanList.size(), 3u);
    // The template stays outside the list, untouched.
    EXPECT_FALSE(scene.object("ScanedLayout")->find("ScanItemTemplate")->activeSelf());
}

TEST_F(ScriptedScene, AScanShowsTheSpinnerForThreeSecondsThenStopsAndShowsTheList) {
    ASSERT_TRUE(scene.click("ScanButton"));
    scene.engine->frame();
    EXPECT_TRUE(scene.shown("CircleQuaterRotating5"));
    EXPECT_FALSE(scene.shown("ScanedLayout"));

    // Together with the frame before it, this stays just short of three seconds; the following
    // 0.15 s crosses the limit. The pair pins the stop to that moment.
    scene.engine->runFor(2.9);
    EXPECT_EQ(stopScans(), 0);
    EXPECT_TRUE(scene.shown("CircleQuaterRotating5"));

    scene.engine->runFor(0.15);
    EXPECT_EQ(stopScans(), 1);
    EXPECT_TRUE(scene.shown("ScanedLayout"));
    EXPECT_FALSE(scene.shown("CircleQuaterRotating5"));
}

TEST_F(ScriptedScene, ScanningTwiceWithinThreeSecondsClearsTheRowsTwiceAndStopsTwice) {
    // Adds a row without scanning, so that the first click already has something to clear.
    scene.setup()->AddScanItem("MoraventS20-old", "AA:09", -60);
    ASSERT_EQ(scene.rows().size(), 1u);

    ASSERT_TRUE(scene.click("ScanButton"));
    // Holds straight after the click because `rows` leaves out children waiting to be destroyed;
    // the objects themselves may still hang under the panel until the engine removes them.
    EXPECT_TRUE(scene.rows().empty());
    EXPECT_TRUE(scene.setup()->scanList.empty());
    central->advertise("AA:00", "MoraventS20-1A2B", -58, kAdvertising);
    ASSERT_EQ(scene.rows().size(), 1u);

    scene.engine->runFor(1.0);
    ASSERT_TRUE(scene.click("ScanButton"));
    EXPECT_TRUE(scene.rows().empty());
    EXPECT_TRUE(scene.setup()->scanList.empty());
    // The second scan lists the same headband again: the first scan's row is gone.
    central->advertise("AA:00", "MoraventS20-1A2B", -55, kAdvertising);
    central->advertise("AA:01", "MoraventS20-2", -57, kAdvertising);

    // The second scan does not cancel the first one's task. Their stops fall at about 3 s and 4 s
    // after the first click, and this run reaches 5.5 s, past both.
    scene.engine->runFor(4.5);
    EXPECT_EQ(central->calls,
              (std::vector<std::string>{"initialize", "scan", "scan", "stop scan", "stop scan"}));
    const auto rows = scene.rows();
    ASSERT_EQ(rows.size(), 2u);
    // The strength of -55 identifies the second scan's advert; a leftover from the first would
    // show -58.
    EXPECT_EQ(rows[0]->Rssi, -55);
    EXPECT_EQ(rows[1]->Address, "AA:01");
    // Counts the real children, including any that `rows` would hide, so the cleared rows must be
    // gone by now and not just marked.
    EXPECT_EQ(scene.object("PanelContents")->childCount(), 2u);
}

TEST_F(ScriptedScene, PickingARowShowsTheConnectPanelAndRemoveForgetsTheDevice) {
    ASSERT_TRUE(scene.click("ScanButton"));
    central->advertise("AA:00", "MoraventS20-1A2B", -58, kAdvertising);
    central->advertise("AA:01", "MoraventS20-2", -57, kAdvertising);
    scene.engine->runFor(3.1);

    // A person's click on the second row.
    auto* button = scene.rows()[1]->gameObject().getComponent<engine::Button>();
    ASSERT_TRUE(button->click());
    EXPECT_EQ(scene.text("RegisteredDeviceText"), "MoraventS20-2");
    EXPECT_EQ(scene.setup()->moraventAddress, std::optional<std::string>("AA:01"));
    EXPECT_TRUE(scene.shown("ConnectLayout"));
    EXPECT_FALSE(scene.shown("ScanLayout"));
    EXPECT_FALSE(scene.shown("ScanedLayout"));

    ASSERT_TRUE(scene.click("RemoveDeviceButton"));
    EXPECT_EQ(scene.text("RegisteredDeviceText"), "");
    // Removing leaves no address at all, which is a different state from holding an empty string.
    EXPECT_FALSE(scene.setup()->moraventAddress.has_value());
    // Connecting without a device passes an empty address; nothing else happens.
    ASSERT_TRUE(scene.click("ConnectDeviceButton"));
    EXPECT_EQ(central->calls.back(), "connect ");
}

TEST_F(ScriptedScene, CancelSlidesTheListAwayOverTheSceneDuration) {
    ASSERT_TRUE(scene.click("ScanButton"));
    scene.engine->runFor(3.1);
    EXPECT_FLOAT_EQ(scene.setup()->fastDuration, 0.45f);
    engine::Object* list = scene.object("ScanedLayout");
    ASSERT_TRUE(scene.click("CancelScanButton"));
    // At 0.2 s of a 0.45 s slide the list must be somewhere between its start at 0 and its end at
    // -800. The next run brings the total to 0.5 s, past the end, where it must rest at exactly
    // -800.
    scene.engine->runFor(0.2);
    EXPECT_LT(list->transform.localPosition.y, 0.f);
    EXPECT_GT(list->transform.localPosition.y, -800.f);
    scene.engine->runFor(0.3);
    EXPECT_FLOAT_EQ(list->transform.localPosition.y, -800.f);
    // Still shown; the next scan's end shows it again where it is.
    EXPECT_TRUE(list->activeSelf());
}

TEST_F(ScriptedScene, FirstRunHidesTheDialogClosesTheGateAndInitializesOnce) {
    EXPECT_EQ(central->calls, std::vector<std::string>{"initialize"});
    EXPECT_FALSE(scene.shown("ErrormsgDialog"));
    EXPECT_TRUE(scene.setup()->DataCut.load());
    EXPECT_FALSE(scene.setup()->BTOn.load());

    kzc::CaptureLog log;
    // The error callback is already in place after the first frame. Calling it by hand stands for
    // a radio that cannot start, and its message must reach the log once.
    ASSERT_TRUE(central->initError);
    central->initError("Bluetooth LE is not supported");
    EXPECT_EQ(log.count("Bluetooth LE is not supported"), 1);
}

// The one controller takes over the later scene's objects from its copy (to pair again after a
// drop), without initialising the radio again.
TEST_F(ScriptedScene, TheControllerOutlivesItsSceneAndALaterCopyHandsItsSceneOverAndGoes) {
    BTSetup* first = scene.setup();
    ASSERT_TRUE(scene.click("ScanButton"));
    central->advertise("AA:00", "MoraventS20-1A2B", -58, kAdvertising);

    // A later scene brings another copy while the scan task still runs.
    ASSERT_TRUE(scene.engine->loadSceneNow("Bluetooth"));
    scene.engine->runFor(3.5);
    EXPECT_EQ(scene.setup(), first);
    EXPECT_TRUE(first->gameObject().dontDestroyOnLoad);
    int copies = 0;
    for (engine::Scene* s : scene.engine->loadedScenes()) {
        for (const auto& root : s->roots()) copies += root->getComponent<BTSetup>() != nullptr;
    }
    EXPECT_EQ(copies, 1);
    // The copy never ran; the first scan was stopped when the new scene came.
    EXPECT_EQ(central->calls, (std::vector<std::string>{"initialize", "scan", "stop scan"}));
    EXPECT_EQ(first->PanelContents.get(), scene.engine->find("PanelContents"));
    EXPECT_EQ(first->ScanedLayout.get(), scene.engine->find("ScanedLayout"));
    EXPECT_EQ(first->scanList.size(), 0u) << "rows of the old scene";

    // The new scene's scan button reaches the kept controller, which lists into the new panel.
    ASSERT_TRUE(scene.click("ScanButton"));
    central->advertise("AA:01", "MoraventS20-2", -57, kAdvertising);
    scene.engine->runFor(3.5);
    EXPECT_EQ(first->scanList.size(), 1u);
    EXPECT_TRUE(scene.engine->find("ScanedLayout")->activeSelf());
    EXPECT_EQ(std::count(central->calls.begin(), central->calls.end(), "initialize"), 1);
}

// The simulated radio with decoys: only the headband's own name in its own letter case is listed,
// once, however often it advertises during the scan.
TEST(SimulatedScan, DecoysAreNotListedAndTheHeadbandHasOneRow) {
    ble::SimulatorOptions options;
    // Decoys give the name filter something to reject; without them a single row would prove
    // little.
    options.decoys = 6;
    auto sim = std::make_shared<ble::SimulatedHeadband>(options);
    BluetoothScene scene(sim, "bt-decoys");
    scene.load();
    ASSERT_TRUE(scene.click("ScanButton"));
    scene.engine->runFor(3.1);

    int headbandAdverts = 0;
    for (const auto& line : sim->callLog())
        headbandAdverts += line.rfind("advertising " + options.address, 0) == 0;
    // At least two adverts from the headband are needed for the single row below to show that
    // repeats are dropped.
    EXPECT_GE(headbandAdverts, 2);
    const auto rows = scene.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->Address, options.address);
    EXPECT_EQ(rows[0]->Name, options.name);
    // The scan has to be over on the radio's side too, not just in what the scene shows.
    EXPECT_FALSE(sim->scanning());
}

}  // namespace
}  // namespace kzc::headset::test
