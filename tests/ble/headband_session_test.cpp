// A whole session against the simulated headband: initialize, scan, connect, command, MTU,
// subscription, and the faults that end or prevent it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/ble/simulated_headband.h"
#include "sim_test_support.h"

namespace kzc::ble {
namespace {

// The service is given in four-digit form and the characteristics in full, so calls that use these
// constants need the simulator to accept both forms.
const std::string kService = "fff0";
const std::string kWrite = "0000fff1-0000-1000-8000-00805f9b34fb";
const std::string kRead = "0000fff6-0000-1000-8000-00805f9b34fb";

SimulatorOptions options(const std::string& text) {
    auto parsed = parseOptions(text);
    // EXPECT marks the test as failed but does not stop it, so the next line falls back to default
    // options instead of reading a missing value.
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return parsed.ok() ? parsed.value() : SimulatorOptions{};
}

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string widen(const std::string& u) {
    // "fff0" becomes "0000fff0-0000-1000-8000-00805F9B34FB", which mixes letter cases, so
    // comparisons also pass the result through upper. Other lengths are returned unchanged.
    return u.size() == 4 ? "0000" + u + "-0000-1000-8000-00805F9B34FB" : u;
}

// A stand-in for the app's connection controller: the calls, their arguments and timing as the app
// makes them, with a frame loop at 60 fps. Every callback checks it runs inside poll().
class App {
  public:
    // Holds the simulator by reference and hands it callbacks that capture this App, so the
    // simulator must outlive the App and must not deliver callbacks after the App is gone.
    explicit App(SimulatedHeadband& sim) : sim_(sim) {}

    // One frame polls first, then runs the timers that are due, and moves the clock last.
    // Callbacks therefore see in now_ the same time that was given to poll, and a subscription
    // made here gets its first packet in a later frame at the earliest.
    void frame() {
        polling_ = true;
        sim_.poll(now_);
        polling_ = false;
        // Repeated adding of 1/60 leaves small rounding errors; the 1e-9 keeps a timer from
        // slipping by a whole frame. Clearing it before the call makes it fire once.
        if (subscribeAt_ && now_ >= *subscribeAt_ - 1e-9) {
            subscribeAt_.reset();
            sim_.SubscribeCharacteristicWithDeviceAddress(
                address_, kService, kRead, nullptr,
                [this](const std::string&, const std::string&, const std::vector<uint8_t>& bytes) {
                    inside();
                    packets.push_back(bytes);
                });
        }
        if (stopScanAt_ && now_ >= *stopScanAt_ - 1e-9) {
            stopScanAt_.reset();
            sim_.StopScan();
        }
        now_ += 1.0 / 60.0;
    }
    // The clock ends at the first frame time that reaches t, but that time itself is not polled
    // yet; the next frame does it.
    void runUntil(double t) {
        while (now_ < t - 1e-9) frame();
    }
    double now() const { return now_; }

    void start() {
        sim_.Initialize(
            true, false,
            [this] {
                inside();
                ++readyCount;
            },
            [this](const std::string& e) {
                inside();
                errors.push_back(e);
            },
            false);
    }
    // The app stops its scan 3 s later; 0 keeps it running.
    void scan(double stopAfter = 3.0) {
        sim_.ScanForPeripheralsWithServices(
            {}, nullptr,
            [this](const std::string& address, const std::string& name, int,
                   const std::vector<uint8_t>& bytes) {
                inside();
                adverts.push_back({address, name, !bytes.empty(), now_});
            },
            true, true, 255);
        // Drops the stop left from an earlier scan, which would otherwise cut this one short.
        stopScanAt_.reset();
        if (stopAfter > 0) stopScanAt_ = now_ + stopAfter;
    }
    void connect(const std::string& address) {
        // Must be set before connecting, because the callbacks below and the later subscription in
        // frame use it.
        address_ = address;
        // Leaves stopScanAt_ alone, so a timed stop that is still pending will run after the
        // connection is requested.
        sim_.StopScan();
        sim_.ConnectToPeripheral(
            address, nullptr, nullptr,
            [this](const std::string&, const std::string& service, const std::string& characteristic) {
                inside();
                characteristics.push_back(service + "," + characteristic);
                // Both sides are widened and put in upper case, so short, full, lower-case and
                // upper-case spellings of the same characteristic match.
                if (upper(widen(service)) == upper(widen(kService)) &&
                    upper(widen(characteristic)) == upper(widen(kWrite))) {
                    // The command and the MTU request go out from inside the characteristic
                    // callback, as soon as the write characteristic is reported and before the
                    // remaining ones are known.
                    sim_.WriteCharacteristic(address_, kService, kWrite, {0x25}, 1, false,
                                             [](const std::string&) {});
                    sim_.RequestMtu(address_, 185, [this](const std::string&, int mtu) {
                        inside();
                        mtus.push_back(mtu);
                        // The wait counts from the MTU reply, not from the connection; frame
                        // subscribes once the five seconds are over.
                        subscribeAt_ = now_ + 5.0;
                    });
                }
            },
            [this](const std::string& from) {
                inside();
                disconnects.push_back({from, now_});
                sim_.Log("Device disconnected: " + from);
            });
    }

    struct Advert {
        std::string address, name;
        bool bytes;
        double at;
    };
    struct Disconnect {
        std::string address;
        double at;
    };
    int readyCount = 0;
    std::vector<std::string> errors;
    std::vector<Advert> adverts;
    std::vector<std::string> characteristics;
    std::vector<int> mtus;
    std::vector<Disconnect> disconnects;
    std::vector<std::vector<uint8_t>> packets;
    // Counts callbacks that ran while no poll from frame was active. Tests expect 0.
    int outsidePoll = 0;

  private:
    void inside() {
        if (!polling_) ++outsidePoll;
    }

    SimulatedHeadband& sim_;
    double now_ = 0;
    bool polling_ = false;
    std::string address_;
    // Empty when nothing is scheduled; a new time replaces the pending one.
    std::optional<double> subscribeAt_, stopScanAt_;
};

std::vector<std::string> withoutAdvertising(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const auto& line : log) {
        // rfind with position 0 matches only at the start of the line, so it works as a prefix
        // test. Advertising lines fall between the calls and would disturb a comparison of their
        // order.
        if (line.rfind("advertising ", 0) != 0) out.push_back(line);
    }
    return out;
}

TEST(HeadbandSession, TheWholeCallOrderFromInitializeToNotifications) {
    kzc::CaptureLog log;
    SimulatedHeadband sim;
    App app(sim);
    app.start();
    app.frame();
    app.scan();
    app.runUntil(3.5);
    app.connect(sim.options().address);
    // The connection starts at 3.5 s and the subscription follows 5 s after the MTU reply, which
    // leaves about half a second of notifications.
    app.runUntil(3.5 + 5.0 + 0.5);

    const std::string addr = sim.options().address;
    // The scan is stopped twice, by the 3 s timer and again by connect. The write and the MTU
    // request stand between characteristic lines because they are made inside a callback; their
    // replies come after the last characteristic because they wait for the next poll.
    std::vector<std::string> expected = {
        "initialize",
        "ready",
        "scan",
        "stop scan",
        "stop scan",
        "connect " + addr,
        "characteristic 00001800-0000-1000-8000-00805f9b34fb,00002a00-0000-1000-8000-00805f9b34fb",
        "characteristic 0000fff0-0000-1000-8000-00805f9b34fb,0000fff1-0000-1000-8000-00805f9b34fb",
        "write 0000fff1-0000-1000-8000-00805f9b34fb 25",
        "request mtu 185",
        "characteristic 0000fff0-0000-1000-8000-00805f9b34fb,0000fff2-0000-1000-8000-00805f9b34fb",
        "characteristic 0000fff0-0000-1000-8000-00805f9b34fb,0000fff6-0000-1000-8000-00805f9b34fb",
        "write done 0000fff1-0000-1000-8000-00805f9b34fb",
        "mtu 185",
        "subscribe 0000fff6-0000-1000-8000-00805f9b34fb",
    };
    const auto calls = withoutAdvertising(sim.callLog());
    // Has to be an ASSERT: with fewer lines, the iterator arithmetic below would run past the end
    // of the log.
    ASSERT_GT(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(expected.size())),
              expected);
    EXPECT_TRUE(std::all_of(calls.begin() + static_cast<long>(expected.size()), calls.end(),
                            [](const std::string& l) { return l == "notification"; }));
    EXPECT_EQ(app.packets.size(), calls.size() - expected.size());
    // 25 packets a second over half a second make 12.5; the tolerance of 2 covers the frames lost
    // between connection and MTU reply.
    EXPECT_NEAR(static_cast<double>(app.packets.size()), 0.5 * 25, 2);
    EXPECT_EQ(sim.commandsReceived(), std::vector<uint8_t>{0x25});
    EXPECT_EQ(app.mtus, std::vector<int>{185});
    EXPECT_EQ(app.outsidePoll, 0);
    EXPECT_EQ(log.countContaining("Device disconnected"), 0);
}

TEST(HeadbandSession, CallbacksWaitForTheNextPollEvenWhenCalledFromACallback) {
    SimulatedHeadband sim;
    bool ready = false;
    int characteristicCalls = 0, mtuCalls = 0;
    sim.Initialize(
        true, false, [&] { ready = true; }, nullptr, false);
    EXPECT_FALSE(ready);
    sim.poll(0);
    EXPECT_TRUE(ready);
    sim.ConnectToPeripheral(
        sim.options().address, nullptr, nullptr,
        [&](const std::string& a, const std::string&, const std::string&) {
            ++characteristicCalls;
            // Runs once for each reported characteristic, so the four characteristics lead to four
            // MTU requests.
            sim.RequestMtu(a, 185, [&](const std::string&, int) { ++mtuCalls; });
            sim.poll(0.1);  // a nested poll delivers nothing
        },
        nullptr);
    EXPECT_EQ(characteristicCalls, 0);
    sim.poll(0.2);
    EXPECT_EQ(characteristicCalls, 4);
    // The requests were made during the poll at 0.2, so their replies are held back until the poll
    // at 0.3.
    EXPECT_EQ(mtuCalls, 0);
    sim.poll(0.3);
    EXPECT_EQ(mtuCalls, 4);
}

TEST(HeadbandSession, MtuIsTheSmallerOfRequestAndWhatTheHeadbandTakes) {
    // Pairs of requested and agreed size. 247 is the upper limit: 512 is cut down to it, while 23
    // and 185 come back unchanged.
    const std::pair<int, int> cases[] = {{185, 185}, {247, 247}, {512, 247}, {23, 23}};
    for (const auto& [requested, agreed] : cases) {
        SimulatedHeadband sim;
        // Stays -1 if the callback never runs, which no expected value matches.
        int got = -1;
        std::string from;
        sim.Initialize(true, false, nullptr, nullptr, false);
        sim.poll(0);
        sim.ConnectToPeripheral(sim.options().address, nullptr, nullptr, nullptr, nullptr);
        sim.RequestMtu(sim.options().address, requested, [&](const std::string& a, int mtu) {
            from = a;
            got = mtu;
        });
        sim.poll(0.1);
        EXPECT_EQ(got, agreed) << requested;
        EXPECT_EQ(from, sim.options().address);
    }
}

TEST(HeadbandSession, OnlyTheCommandCharacteristicOfTheHeadbandServiceTakesTheCommand) {
    SimulatedHeadband sim(options("decoys=1"));
    const std::string band = sim.options().address;
    sim.WriteCharacteristic(band, kService, kWrite, {0x25}, 1, false, nullptr);  // not connected yet
    sim.Initialize(true, false, nullptr, nullptr, false);
    sim.poll(0);
    sim.ConnectToPeripheral(band, nullptr, nullptr, nullptr, nullptr);
    // The bytes differ so that the result shows which write got through: 0x11 goes to another
    // service, 0x12 to another characteristic, and neither may appear in commandsReceived.
    sim.WriteCharacteristic(band, "0000180d-0000-1000-8000-00805f9b34fb", kWrite, {0x11}, 1, false, nullptr);
    sim.WriteCharacteristic(band, kService, "0000fff2-0000-1000-8000-00805f9b34fb", {0x12}, 1, false,
                            nullptr);
    // Uses upper case and a short characteristic name, and must still match. Of the two bytes only
    // the first is recorded as a command. The single 0x25 also proves that the write before
    // connecting was dropped.
    sim.WriteCharacteristic(band, "0000FFF0-0000-1000-8000-00805F9B34FB", "FFF1", {0x25, 0x99}, 1, false,
                            nullptr);
    EXPECT_EQ(sim.commandsReceived(), std::vector<uint8_t>{0x25});
    // A subscription on a device that is not the headband streams nothing.
    sim.ConnectToPeripheral(sim.devices()[1].address, nullptr, nullptr, nullptr, nullptr);
    int notifications = 0;
    sim.SubscribeCharacteristicWithDeviceAddress(sim.devices()[1].address, kService, kRead, nullptr,
                                                 [&](auto&&...) { ++notifications; });
    // Five seconds would bring many packets from a streaming headband, so a count of 0 is no
    // matter of timing.
    sim.poll(5);
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(sim.streaming());
}

TEST(HeadbandSession, DecoysAndLetterCaseVariantsAdvertiseWithinHalfASecondThenEverySecond) {
    SimulatedHeadband sim(options("decoys=3,seed=11"));
    App app(sim);
    app.start();
    app.frame();
    app.scan();
    app.runUntil(app.now() + 0.5);
    std::set<std::string> early;
    for (const auto& a : app.adverts) early.insert(a.name);
    // Two of the three decoys differ from the headband's name in letter case alone, so the names
    // must be compared with their case kept.
    EXPECT_EQ(early, (std::set<std::string>{"MoraventS20-1A2B", "HeartRate-7F", "moraventS20-1A2B",
                                            "MORAVENTS20-1A2B"}));
    // The scan began at 1/60 s, so its timed stop is due at about 3.017 s. Ending at 3.0 lets the
    // next scan call cancel that stop before it fires.
    app.runUntil(3.0);
    // Keep listening past the app's own 3 s stop: a longer scan shows the steady rhythm.
    app.scan(0);
    app.runUntil(30.0);

    std::map<std::string, std::set<std::string>> namesByAddress;
    std::map<std::string, int> advertsByAddress;
    for (const auto& a : app.adverts) {
        EXPECT_TRUE(a.bytes) << a.address;
        namesByAddress[a.address].insert(a.name);
        ++advertsByAddress[a.address];
    }
    // The headband and three decoys, each under its own address.
    ASSERT_EQ(namesByAddress.size(), 4u);
    int nameless = 0;
    for (const auto& [address, names] : namesByAddress) {
        // The set holds "" at most once, so this adds up the devices that sent at least one
        // nameless advertisement, not the advertisements themselves.
        nameless += static_cast<int>(names.count(""));
        EXPECT_LE(names.size(), 2u) << address;  // its own name, and now and then none
        // One advertisement a second over roughly 30 s gives about 30; the bounds leave room for
        // the restarted scan and uneven intervals.
        EXPECT_GE(advertsByAddress[address], 27) << address;
        EXPECT_LE(advertsByAddress[address], 34) << address;
    }
    EXPECT_GT(nameless, 0);
    EXPECT_EQ(app.outsidePoll, 0);
    // Nothing advertises once the scan is stopped.
    sim.StopScan();
    // Five more seconds follow, in which a scan still running would add several advertisements per
    // device.
    const size_t before = app.adverts.size();
    app.runUntil(35.0);
    EXPECT_EQ(app.adverts.size(), before);
}

TEST(HeadbandSession, WithoutAHeadbandOnlyDecoysAnswerAndConnectingFails) {
    SimulatedHeadband sim(options("none,decoys=2"));
    App app(sim);
    app.start();
    app.frame();
    app.scan();
    app.runUntil(3.0);
    std::set<std::string> names;
    for (const auto& a : app.adverts) names.insert(a.name);
    // A device may advertise without a name now and then, so "" may or may not be in the set and
    // is removed before the comparison.
    names.erase("");
    EXPECT_EQ(names, (std::set<std::string>{"HeartRate-7F", "moraventS20-1A2B"}));
    // The options still carry a headband address although none is present, so this tries to reach
    // a device that does not answer.
    app.connect(sim.options().address);
    app.runUntil(10.0);
    EXPECT_TRUE(app.characteristics.empty());
    // The failed connection is reported through the disconnect callback, exactly once. ASSERT
    // protects the access to element 0 below.
    ASSERT_EQ(app.disconnects.size(), 1u);
    EXPECT_EQ(app.disconnects[0].address, sim.options().address);
    EXPECT_TRUE(sim.commandsReceived().empty());
}

TEST(HeadbandSession, AMissingAdapterOrARadioSwitchedOffFailsInitialization) {
    struct Case {
        const char* options;
        const char* error;
    };
    const Case cases[] = {{"adapter=off", "Bluetooth adapter not available"},
                          {"radio=off", "Bluetooth is turned off"}};
    for (const Case& c : cases) {
        SimulatedHeadband sim(options(c.options));
        EXPECT_FALSE(sim.bluetoothEnabled()) << c.options;
        App app(sim);
        app.start();
        app.frame();
        // Scanning is requested even though initialization failed, to show that it then finds
        // nothing.
        app.scan();
        app.runUntil(3.0);
        // Comparing the whole list also rules out a second error from the scan.
        EXPECT_EQ(app.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(app.readyCount, 0);
        EXPECT_TRUE(app.adverts.empty());
    }
    EXPECT_TRUE(SimulatedHeadband().bluetoothEnabled());
}

TEST(HeadbandSession, DisconnectsAfterTheGivenSecondsAndStreamsNothingMore) {
    // Runs the same session twice, in steps of 1/60 s and in a single step of 99 s, and expects
    // the same packets and the same single disconnect.
    for (const bool oneJump : {false, true}) {
        SCOPED_TRACE(oneJump ? "one poll jumping past the disconnect" : "frame by frame");
        SimulatedHeadband sim(options("disconnect=12"));
        test::Received got;
        std::vector<std::pair<std::string, double>> disconnects;
        // Captured by reference in the disconnect callback, so it must hold the new time before
        // each poll.
        double now = 1.0;
        sim.Initialize(true, false, nullptr, nullptr, false);
        sim.poll(now);
        sim.ConnectToPeripheral(sim.options().address, nullptr, nullptr, nullptr, [&](const std::string& a) {
            disconnects.push_back({a, now});
        });
        sim.SubscribeCharacteristicWithDeviceAddress(
            sim.options().address, kService, kRead, nullptr,
            [&](const std::string&, const std::string&, const std::vector<uint8_t>& b) {
                got.packets.push_back(b);
            });
        if (oneJump) {
            now = 100.0;
            sim.poll(now);
        } else {
            // The assignment happens before poll is entered. Computing the time from the frame
            // number keeps rounding errors from adding up.
            for (int frame = 1; now < 100.0; ++frame) sim.poll(now = 1.0 + frame / 60.0);
        }
        ASSERT_EQ(disconnects.size(), 1u);
        EXPECT_EQ(disconnects[0].first, sim.options().address);
        if (!oneJump) {
            // Connected at 1.0 s plus 12 s gives 13.0 s, noticed at most one frame late. In the
            // single jump the callback sees 100.0, so the time is checked only here.
            EXPECT_NEAR(disconnects[0].second, 13.0, 1.0 / 60.0 + 1e-9);
        }
        // 12 s at 25 packets a second make 300. The jump to 100 s must deliver these as well, and
        // none that would fall after the disconnect.
        EXPECT_EQ(got.packets.size(), 12u * 25u);
        EXPECT_FALSE(sim.connected());
        // As the last log entry, it shows that no notification was logged after the disconnect.
        EXPECT_EQ(sim.callLog().back(), "disconnected " + sim.options().address);
    }
}

}  // namespace
}  // namespace kzc::ble
