// Connecting: the characteristic, MTU and disconnect callbacks, going on to the main scene, the
// whole BLE call order against the simulated headband, and its packets reaching the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bluetooth_scene_fixture.h"
#include "scripted_central.h"

namespace kzc::headset::test {
namespace {

// The lower-case tail differs from the upper-case one FullUUID appends, so a match between the two
// needs a comparison that ignores letter case.
constexpr const char* kWrite = "0000fff1-0000-1000-8000-00805f9b34fb";
constexpr const char* kRead = "0000fff6-0000-1000-8000-00805f9b34fb";

// Checks the two UUID helpers without a scene or engine. FullUUID puts four characters into the
// long Bluetooth form, and IsEqual has to accept any mix of short and long forms and of letter
// case.
TEST(BTSetupUuid, FullFormAndComparison) {
    EXPECT_EQ(BTSetup::FullUUID("fff0"), "0000fff0-0000-1000-8000-00805F9B34FB");
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The last two rows pin the widening rule: five characters stay as they are, and "fff" must
    // not be expanded into the long string beside it.
    const Case cases[] = {
        {"fff1", kWrite, true},
        {"FFF1", kWrite, true},
        {"fff1", "0000FFF1-0000-1000-8000-00805F9B34FB", true},
        {"FfF1", "ffF1", true},
        {"0000FFF0-0000-1000-8000-00805f9b34fb", "fff0", true},
        {"fff6", kWrite, false},
        {"0fff1", kWrite, false},  // only exactly four characters widen
        {"fff", "0000fff-0000-1000-8000-00805F9B34FB", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BTSetup::IsEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        // Either side may hold the short form, so each pair is also compared the other way round.
        EXPECT_EQ(BTSetup::IsEqual(c.b, c.a), c.equal) << c.b << " vs " << c.a;
    }
}

// Brings each test to the point where a connect has been asked for and no answer has come. The
// tests then play the radio by calling the stored callbacks by hand, so nothing goes on until they
// do. The central is declared before the scene because the scene's initializer uses it.
struct ScriptedConnection : ::testing::Test {
    std::shared_ptr<ScriptedCentral> central = std::make_shared<ScriptedCentral>();
    BluetoothScene scene{central, "bt-connect"};
    const std::string address = "C4:7F:51:1A:2B:3C";

    void SetUp() override {
        scene.load();
        ASSERT_TRUE(scene.click("ScanButton"));
        // The name has to contain the device name and the advertising bytes must not be empty, or
        // no row is listed and rows().at(0) throws.
        central->advertise(address, "MoraventS20-1A2B", -58, {0x02, 0x01, 0x06});
        // Runs past the three-second scan, so its own "stop scan" is already recorded when the
        // calls are cleared below.
        scene.engine->runFor(3.1);
        ASSERT_TRUE(scene.rows().at(0)->gameObject().getComponent<engine::Button>()->click());
        // From here the list holds only what the connect click causes.
        central->calls.clear();
        ASSERT_TRUE(scene.click("ConnectDeviceButton"));
        ASSERT_TRUE(central->onCharacteristic);
    }
};

// Reports characteristics one at a time and checks that only the matching pair triggers the
// command, followed by the MTU request.
TEST_F(ScriptedConnection, OnlyTheWriteCharacteristicOfTheHeadbandServiceGetsTheCommand) {
    EXPECT_EQ(central->calls, (std::vector<std::string>{"stop scan", "connect " + address}));
    struct Case {
        const char* service;
        const char* characteristic;
        bool command;
    };
    // Service and characteristic must both match: the second row has the right characteristic
    // under a wrong service, the third the reverse. The one accepted row comes last, so the rows
    // before it must leave the write list empty.
    const Case cases[] = {
        {"0000180d-0000-1000-8000-00805f9b34fb", kWrite, false},  // another service
        {"fff5", "fff1", false},
        {"fff0", kRead, false},
        {"00001800-0000-1000-8000-00805f9b34fb", "00002a00-0000-1000-8000-00805f9b34fb", false},
        {"0000FFF0-0000-1000-8000-00805F9B34FB", "FFF1", true},
    };
    for (const Case& c : cases) {
        const std::size_t before = central->writes.size();
        central->onCharacteristic(address, c.service, c.characteristic);
        EXPECT_EQ(central->writes.size(), before + (c.command ? 1 : 0))
            << c.service << " " << c.characteristic;
    }
    ASSERT_EQ(central->writes.size(), 1u);
    const auto& w = central->writes[0];
    EXPECT_EQ(w.device, address);
    EXPECT_EQ(w.service, "fff0");
    // The report said "FFF1" under a long service UUID, yet the write carries the long
    // characteristic and the short service. The controller sends its own UUIDs, not the strings it
    // was handed.
    EXPECT_EQ(w.characteristic, kWrite);
    EXPECT_EQ(w.data, std::vector<std::uint8_t>{0x25});
    EXPECT_EQ(w.length, 1);
    EXPECT_FALSE(w.withResponse);
    // The command goes out before the MTU request. A larger MTU matters because a notification at
    // the default of 23 carries 20 bytes, while a packet here has 62.
    EXPECT_EQ(central->calls, (std::vector<std::string>{"stop scan", "connect " + address, "write",
                                                        "request mtu 185 " + address}));
    // Writing the command is not enough for a ready link; that waits for the MTU answer.
    EXPECT_FALSE(scene.setup()->BTOn.load());
}

// Follows the link from the MTU answer through the delayed subscription to the main scene, with
// the same controller kept throughout.
TEST_F(ScriptedConnection, TheMtuAnswerMakesTheLinkReadyAndSubscribesFiveSecondsLater) {
    auto* next = scene.object("ConnectButton")->getComponent<engine::Button>();
    EXPECT_FALSE(next->interactable);
    central->onCharacteristic(address, "fff0", kWrite);
    ASSERT_TRUE(central->onMtu);
    central->onMtu(address, 185);
    EXPECT_TRUE(scene.setup()->BTOn.load());
    EXPECT_EQ(scene.text("ConnectText"), "已连接");
    EXPECT_TRUE(next->interactable);
    EXPECT_EQ(next->onClick.listenerCount(), 1u);

    // A second connect while ready is ignored.
    const auto callsBefore = central->calls;
    // The click itself still succeeds; the unchanged call list shows that the controller turned
    // the request down.
    ASSERT_TRUE(scene.click("ConnectDeviceButton"));
    EXPECT_EQ(central->calls, callsBefore);

    // The two runs bracket the five-second wait: no subscription at 4.9 seconds, one by 5.05.
    scene.engine->runFor(4.9);
    EXPECT_FALSE(central->onNotification);
    scene.engine->runFor(0.15);
    ASSERT_TRUE(central->onNotification);
    EXPECT_EQ(central->calls.back(), "subscribe " + address + " fff0 " + kRead);

    // Packets reach the stream only through its gate.
    std::vector<std::uint8_t> packet(62, 0);
    // The gate has been closed since the scene's first frame and nothing here opens it, so even a
    // packet of full length adds no samples.
    central->onNotification(address, kRead, packet);
    EXPECT_EQ(scene.setup()->getCH1DataSize(), 0);

    kzc::CaptureLog log;
    EXPECT_TRUE(next->click());
    EXPECT_EQ(log.count("NextClick false"), 1);
    // Kept from before the scene change, to show below that the controller is the same object
    // afterwards.
    BTSetup* setup = scene.setup();
    scene.engine->frame();
    ASSERT_NE(scene.engine->activeScene(), nullptr);
    EXPECT_EQ(scene.engine->activeScene()->name(), "KZC");
    EXPECT_EQ(scene.setup(), setup);
    EXPECT_TRUE(setup->BTOn.load());
}

// A lost link clears ready, so the ordinary next button stops at the dialog, while the confirm
// button goes on without a headband.
TEST_F(ScriptedConnection, AfterADisconnectNextShowsTheErrorDialogAndSkippingStillGoesOn) {
    central->onCharacteristic(address, "fff0", kWrite);
    central->onMtu(address, 185);
    ASSERT_TRUE(central->onDisconnect);
    central->onDisconnect(address);
    EXPECT_FALSE(scene.setup()->BTOn.load());
    EXPECT_EQ(central->calls.back(), "log Device disconnected: " + address);

    ASSERT_TRUE(scene.click("ConnectButton"));
    EXPECT_TRUE(scene.shown("ErrormsgDialog"));
    EXPECT_EQ(scene.text("Message"), "头带未连接，请先连接头带。");
    // Gives a scene change the frame it would need to take effect, so the check below would notice
    // one.
    scene.engine->frame();
    EXPECT_EQ(scene.engine->activeScene()->name(), "Bluetooth");
    ASSERT_TRUE(scene.click("OkButton"));
    EXPECT_FALSE(scene.shown("ErrormsgDialog"));

    ASSERT_TRUE(scene.click("NextConfirmButton"));
    scene.engine->frame();
    EXPECT_EQ(scene.engine->activeScene()->name(), "KZC");
    EXPECT_FALSE(scene.setup()->BTOn.load());
}

TEST_F(ScriptedConnection, SkippingAReadyConnectionClearsReady) {
    central->onCharacteristic(address, "fff0", kWrite);
    central->onMtu(address, 185);
    ASSERT_TRUE(scene.click("NextConfirmButton"));
    // Checked before the next frame: ready is cleared by the click itself, not by the scene change
    // that follows.
    EXPECT_FALSE(scene.setup()->BTOn.load());
    scene.engine->frame();
    EXPECT_EQ(scene.engine->activeScene()->name(), "KZC");
}

// The simulator's call log with the engine time at which each line appeared.
struct TimedLine {
    std::string line;
    double time;
};

// Adds times to the simulator's plain text log. It holds references, so the scene and the
// simulator must outlive it.
struct CallRecorder {
    BluetoothScene& scene;
    ble::SimulatedHeadband& sim;
    std::vector<TimedLine> lines;

    // Stamps the lines added since the last look with the current time.
    void catchUp() {
        // The number of lines already copied is also the position in the log: with three copied
        // and five logged, entries 3 and 4 are added. Nothing else may add to or remove from
        // `lines`.
        for (std::size_t i = lines.size(); i < sim.callLog().size(); ++i) {
            lines.push_back({sim.callLog()[i], scene.engine->time()});
        }
    }
    // Steps one frame at a time, because a single long run would stamp every line with its end
    // time. It may pass the requested end by part of a frame.
    void run(double seconds) {
        const double end = scene.engine->time() + seconds;
        while (scene.engine->time() < end) {
            scene.engine->frame();
            catchUp();
        }
    }
};

// Drops the simulator's own progress lines and keeps the calls and reports whose order is checked.
// Only the start of a line counts, so "connected" does not remove "connect " plus an address, nor
// "write done" the write itself.
bool keptForOrder(const std::string& line) {
    for (const char* ignored :
         {"ready", "advertising", "discovered", "connected", "service ", "write done"}) {
        if (line.rfind(ignored, 0) == 0) return false;
    }
    return true;
}

// Runs the full path on the simulated headband and compares the filtered log with one fixed
// sequence, then checks the times between its steps.
TEST(SimulatedConnection, TheWholeCallOrderFromInitializeToNotifications) {
    auto sim = std::make_shared<ble::SimulatedHeadband>();
    BluetoothScene scene(sim, "bt-order");
    scene.load();
    CallRecorder recorder{scene, *sim, {}};
    recorder.catchUp();

    ASSERT_TRUE(scene.click("ScanButton"));
    const double scanAt = scene.engine->time();
    recorder.catchUp();
    recorder.run(3.1);
    ASSERT_EQ(scene.rows().size(), 1u);
    ASSERT_TRUE(scene.rows()[0]->gameObject().getComponent<engine::Button>()->click());
    const double connectAt = scene.engine->time();
    ASSERT_TRUE(scene.click("ConnectDeviceButton"));
    recorder.catchUp();
    // Long enough for the MTU answer, the five-second wait after it and the first packets.
    recorder.run(5.5);

    std::vector<TimedLine> order;
    for (const auto& l : recorder.lines) {
        if (!keptForOrder(l.line)) continue;
        // Neighbouring notifications fold into one entry, so the result does not depend on how
        // many packets arrived.
        if (l.line == "notification" && !order.empty() && order.back().line == "notification") continue;
        order.push_back(l);
    }
    const std::string address = sim->options().address;
    std::vector<std::string> got;
    for (const auto& l : order) got.push_back(l.line);
    // The headband reports its characteristics in one go; the command and the MTU request answer
    // the write characteristic as soon as it is reported.
    const std::vector<std::string> expected = {
        "initialize",
        "scan",
        "stop scan",
        "stop scan",
        "connect " + address,
        "characteristic 00001800-0000-1000-8000-00805f9b34fb,00002a00-0000-1000-8000-00805f9b34fb",
        "characteristic 0000fff0-0000-1000-8000-00805f9b34fb,0000fff1-0000-1000-8000-00805f9b34fb",
        "write 0000fff1-0000-1000-8000-00805f9b34fb 25",
        "request mtu 185",
        "characteristic 0000fff0-0000-1000-8000-00805f9b34fb,0000fff2-0000-1000-8000-00805f9b34fb",
        "characteristic 0000fff0-0000-1000-8000-00805f9b34fb,0000fff6-0000-1000-8000-00805f9b34fb",
        "mtu 185",
        "subscribe 0000fff6-0000-1000-8000-00805f9b34fb",
        "notification",
    };
    // This has to stop the test on a mismatch: the fixed indexes and the unchecked search result
    // below rely on every expected line being there.
    ASSERT_EQ(got, expected);

    auto timeOf = [&](const std::string& line) {
        return std::find_if(order.begin(), order.end(), [&](const TimedLine& t) { return t.line == line; })
            ->time;
    };
    EXPECT_NEAR(order[2].time - scanAt, 3.0, 0.021);  // the scan task's stop
    // Exact equality holds because no frame runs between reading connectAt and stamping the lines
    // the click produced.
    EXPECT_DOUBLE_EQ(order[3].time, connectAt);       // stop again, then connect
    EXPECT_NEAR(timeOf("subscribe " + std::string(kRead)) - timeOf("mtu 185"), 5.0, 0.021);
    EXPECT_EQ(sim->commandsReceived(), std::vector<std::uint8_t>{0x25});
    EXPECT_TRUE(sim->streaming());
}

TEST(SimulatedConnection, AHeadbandThatDropsTheLinkLeavesNextShowingTheErrorDialog) {
    ble::SimulatorOptions options;
    options.disconnectAfter = 8;
    auto sim = std::make_shared<ble::SimulatedHeadband>(options);
    BluetoothScene scene(sim, "bt-drop");
    scene.load();
    scanPickAndConnect(scene);
    kzc::CaptureLog log;
    // Outlasts the 8 set in disconnectAfter, so the drop falls inside this run.
    scene.engine->runFor(9);
    EXPECT_FALSE(scene.setup()->BTOn.load());
    EXPECT_EQ(log.count("Device disconnected: " + options.address), 1);
    ASSERT_TRUE(scene.click("ConnectButton"));
    EXPECT_TRUE(scene.shown("ErrormsgDialog"));
}

// The subscribed simulator streaming into the controller's own sample stream (the real libraries).
struct SimulatedStreaming {
    explicit SimulatedStreaming(ble::SimulatorOptions options, const std::string& tag)
        : sim(std::make_shared<ble::SimulatedHeadband>(options)), scene(sim, tag) {}
    // Connects, and runs until the subscription has started.
    void subscribe() {
        scene.load();
        scanPickAndConnect(scene);
        // The limit of 6 leaves room for the five-second wait before the subscription.
        ASSERT_TRUE(scene.engine->runUntil([&] { return sim->streaming(); }, 6));
    }
    // Declared before the scene, which is built from it; destruction runs in reverse, so the scene
    // goes first.
    std::shared_ptr<ble::SimulatedHeadband> sim;
    BluetoothScene scene;
};

// Checks the amounts in each buffer against the number of packets sent while the gate was open.
TEST(SimulatedStream, WithTheGateOpenEverySecondBringsOneBlockPerChannel) {
    SimulatedStreaming s({}, "bt-stream");
    s.subscribe();
    BTSetup* setup = s.scene.setup();

    // The gate is closed after the first run: packets arrive and are dropped.
    s.scene.engine->runFor(2);
    EXPECT_GT(s.sim->streamCounters().sent, 40);
    EXPECT_EQ(setup->getCH1DataSize(), 0);
    EXPECT_EQ(setup->getCH1FFTSize(), 0);

    setup->Data_Restart();
    // Counted from the moment the gate opens, so the difference covers just the packets the stream
    // was given.
    const std::int64_t sentBefore = s.sim->streamCounters().sent;
    s.scene.engine->runFor(10);
    const std::int64_t packets = s.sim->streamCounters().sent - sentBefore;
    EXPECT_NEAR(static_cast<double>(packets), 250.0, 1.0);
    // Ten samples a packet make 25 packets one block of 250. The division drops an unfinished
    // block: 249 packets give 2490 samples but 9 blocks, hence 1125 spectrum values and 126 band
    // values.
    const int blocks = static_cast<int>(packets / 25);
    EXPECT_EQ(setup->getCH1DataSize(), packets * 10);
    EXPECT_EQ(setup->stream().Ch2Buffer.size(), static_cast<std::size_t>(packets * 10));
    EXPECT_EQ(setup->getCH1FFTSize(), blocks * 125);
    EXPECT_EQ(setup->stream().Ch2FFTBuffer.size(), static_cast<std::size_t>(blocks * 125));
    EXPECT_EQ(setup->stream().Ch1BandBuffer.size(), static_cast<std::size_t>(blocks * 14));
    EXPECT_EQ(setup->stream().Ch2BandBuffer.size(), static_cast<std::size_t>(blocks * 14));
    // Packets turned away while the gate was closed must not count as losses.
    EXPECT_EQ(setup->stream().lossCheckCount, 0);
    EXPECT_EQ(setup->stream().refusedPacketCount, 0);

    // A measurement's pull: whole, finite blocks.
    for (const auto& block :
         {setup->getCh1RawData(250), setup->getCh2FFTData(125), setup->getCh1BandData(14)}) {
        // Needed beside the next check, since all_of is also true for an empty block.
        EXPECT_GT(block.size(), 1u);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](double v) { return std::isfinite(v); }));
    }
}

// Compares the controller's loss count with the simulator's own. It does not use subscribe(),
// because the gate has to be opened between loading and connecting.
TEST(SimulatedStream, TheLossCounterMatchesTheHeadbandsOwnCountOfLossEvents) {
    ble::SimulatorOptions options;
    options.lossRate = 0.02;
    options.seed = 7;
    SimulatedStreaming s(options, "bt-loss");
    s.scene.load();
    // Open the gate before the subscription, so the controller sees every packet the headband sends.
    s.scene.setup()->Data_Restart();
    scanPickAndConnect(s.scene);
    ASSERT_TRUE(s.scene.engine->runUntil([&] { return s.sim->streaming(); }, 6));
    s.scene.engine->runFor(60);

    const auto& counters = s.sim->streamCounters();
    // At 25 packets a second, 60 seconds bring about 1500, and a rate of 0.02 loses about 30 of
    // them; the bound is kept well below that.
    EXPECT_GT(counters.dropped, 10);
    EXPECT_GT(counters.sequenceBreaks, 5);
    // Losing neighbours makes a single break: if 5 is followed by 8, two packets are gone but the
    // sequence breaks once.
    EXPECT_LE(counters.sequenceBreaks, counters.dropped);
    EXPECT_EQ(s.scene.setup()->stream().lossCheckCount, counters.sequenceBreaks);
    // `sent` leaves out the dropped packets, and the stream does not fill their places with
    // samples.
    EXPECT_EQ(s.scene.setup()->getCH1DataSize(), (counters.sent) * 10);
}

}  // namespace
}  // namespace kzc::headset::test
