/*
 * Feeds option texts to parseOptions and checks either the settings that come back or the reason
 * for refusing them. The result holds a value or an error, so each test asserts ok() one way or
 * the other before it reads on. Accepted texts cover the plain keys, the timed signal faults and
 * the defaults, and the refused ones fix the wording a user gets to see. No simulator is started,
 * so what the settings do to the stream is outside these tests.
 */
#include "platform/ble/simulator_options.h"

#include <gtest/gtest.h>

#include <string>

namespace kzc::ble {
namespace {

TEST(SimulatorOptions, ReadsEveryKey) {
    // The values differ from the defaults checked further down, so a key that was accepted but
    // never stored would show up here.
    const auto parsed = parseOptions(
        "sim,name=MoraventS20-77,loss=0.02,seed=7,repeat=0.01,gap=30,short=0.01,disconnect=120,none,decoys=2,"
        "address=AA:BB:CC:DD:EE:FF,gaplen=40,adapter=off,radio=off,blinks=0.55");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const SimulatorOptions& o = parsed.value();
    EXPECT_EQ(o.name, "MoraventS20-77");
    EXPECT_EQ(o.address, "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(o.seed, 7u);
    EXPECT_DOUBLE_EQ(o.lossRate, 0.02);
    EXPECT_DOUBLE_EQ(o.repeatRate, 0.01);
    EXPECT_DOUBLE_EQ(o.shortRate, 0.01);
    // gapAt is an optional, and comparing it with a plain number also fails when it is empty.
    EXPECT_EQ(o.gapAt, 30.0);
    EXPECT_EQ(o.gapPackets, 40);
    EXPECT_EQ(o.disconnectAfter, 120.0);
    EXPECT_TRUE(o.noHeadband);
    EXPECT_EQ(o.decoys, 2);
    EXPECT_FALSE(o.adapterPresent);
    EXPECT_FALSE(o.radioOn);
    EXPECT_DOUBLE_EQ(o.blinksPerSecond, 0.55);
}

TEST(SimulatorOptions, SignalFaultsRepeatAndNameTheirChannel) {
    const auto parsed = parseOptions("sim,off=100-130:1,move=200-205,muscle=250-260:2,off=10.5-12");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // Faults form one list in the order of the text, whatever their kind. A repeated key appends,
    // so the second `off` becomes f[3] and leaves f[0] as it was.
    const auto& f = parsed.value().faults;
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].kind, SignalFault::Kind::ElectrodeOff);
    EXPECT_EQ(f[0].channel, 1);
    EXPECT_EQ(f[1].kind, SignalFault::Kind::Movement);
    // Channel 0 stands for a fault whose text names no channel, while :1 and :2 are stored as 1
    // and 2.
    EXPECT_EQ(f[1].channel, 0);
    EXPECT_DOUBLE_EQ(f[1].from, 200);
    EXPECT_DOUBLE_EQ(f[1].to, 205);
    EXPECT_EQ(f[2].kind, SignalFault::Kind::Muscle);
    EXPECT_EQ(f[2].channel, 2);
    EXPECT_DOUBLE_EQ(f[3].from, 10.5);
    EXPECT_EQ(f[3].channel, 0);
}

TEST(SimulatorOptions, EmptyTextAndBareSimGiveTheDefaults) {
    // Spaces around the word are ignored. An empty text as a whole is fine, unlike an empty item
    // between two commas, which is refused below.
    for (const char* text : {"", "sim", " sim "}) {
        const auto parsed = parseOptions(text);
        ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
        EXPECT_EQ(parsed->name, "MoraventS20-1A2B");
        EXPECT_FALSE(parsed->noHeadband);
        EXPECT_FALSE(parsed->gapAt.has_value());
        EXPECT_TRUE(parsed->adapterPresent && parsed->radioOn);
        EXPECT_EQ(parsed->lossRate, 0.0);
        EXPECT_EQ(parsed->blinksPerSecond, 0.3);
    }
}

TEST(SimulatorOptions, RefusesWhatItCannotUseWithAReason) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // A bare `gap` and `gap=` get different reasons, since one lacks the value and the other has
    // an empty one. `sim` is accepted only as the first item. The lower limit of 26 packets makes
    // a gap longer than one full cycle of 25 ids.
    const Case cases[] = {
        {"sim,lose=0.02", "unknown option 'lose'"},
        {"sim,loss=2", "'loss' needs a rate between 0 and 1"},
        {"loss=0.1x", "'loss' needs a rate"},
        {"repeat=-0.1", "'repeat' needs a rate"},
        {"seed=-1", "'seed' needs a whole number"},
        {"gap=", "'gap' needs seconds"},
        {"gap", "'gap' needs a value"},
        {"gaplen=10", "'gaplen' needs 26 packets or more"},
        {"disconnect=soon", "'disconnect' needs seconds"},
        {"none=1", "'none' takes no value"},
        {"decoys=x", "'decoys' needs a count"},
        {"adapter=maybe", "'adapter' needs 'on' or 'off'"},
        {"name=", "'name' needs a device name"},
        {"sim,,loss=0.1", "empty option"},
        {"loss=0.1,sim", "unknown option 'sim'"},
        {"off=30", "'off' needs FROM-TO seconds"},
        {"off=40-30", "'off' needs FROM-TO seconds"},
        {"off=10-20:3", "'off' needs FROM-TO seconds with an optional :1 or :2"},
        {"move=10-20:1", "'move' needs FROM-TO seconds, got"},
        {"muscle", "'muscle' needs a value"},
        {"blinks=4", "'blinks' needs blinks a second from 0 to 3"},
        {"blinks=-0.1", "'blinks' needs blinks a second"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseOptions(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        // Looks for the reason anywhere in the message, so a case can quote just the part that
        // matters, such as stopping at "got" before the echoed input.
        EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << c.text << " -> " << parsed.error();
    }
}

}  // namespace
}  // namespace kzc::ble
