// The packet stream seen from the subscriber: rate, ids, catch-up, faults and repeatability.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "platform/ble/simulated_headband.h"
#include "sim_test_support.h"

namespace kzc::ble {
namespace {

using test::Received;

// A parse failure is recorded without stopping the test, and the defaults are returned so that
// value() is not read from a failed result.
SimulatorOptions options(const std::string& text) {
    auto parsed = parseOptions(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return parsed.ok() ? parsed.value() : SimulatorOptions{};
}

// Polls from `from` to `to` at `fps` frames per second (0 = one single poll at `to`).
void run(SimulatedHeadband& sim, double from, double to, double fps) {
    if (fps <= 0) {
        sim.poll(to);
        return;
    }
    // Rounds instead of truncating, because a product that lands just under a whole number would
    // lose the last poll. 40 s at 7 fps gives 280 polls, the last one at `to`.
    const auto frames = static_cast<int>(std::llround((to - from) * fps));
    // Starts at 1 because subscribe() has already polled at `from`. Each time is computed from i,
    // not added up, so rounding errors do not build up over thousands of frames.
    for (int i = 1; i <= frames; ++i) sim.poll(from + i / fps);
}

TEST(PacketStream, TwentyFivePacketsPerSecondWithIdsModulo25WhateverThePolling) {
    struct Case {
        const char* name;
        double fps;
    };
    // At 7 fps a frame spans about 3.6 packet intervals, so one poll has to deliver three or four
    // packets. The 0.0 makes run() poll once, and that single call must catch up on all 1000.
    const Case cases[] = {{"60 fps", 60.0}, {"7 fps, several packets a frame", 7.0}, {"one jump", 0.0}};
    std::vector<std::vector<uint8_t>> reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedHeadband sim;
        Received got;
        test::subscribe(sim, got, 2.0);
        run(sim, 2.0, 2.0 + 40.0, c.fps);
        ASSERT_EQ(got.packets.size(), 40u * 25u);
        for (size_t i = 0; i < got.packets.size(); ++i) {
            ASSERT_EQ(got.packets[i].size(), 62u);
            // The id is the first byte and starts at 0 with the subscription. It wraps after 24,
            // so packet 25 carries id 0 again.
            ASSERT_EQ(got.packets[i][0], i % 25) << "packet " << i;
            ASSERT_EQ(got.addresses[i], sim.options().address);
        }
        // The same seed gives the same bytes, however often the frame loop polls.
        if (reference.empty()) {
            // The first case fills the reference. The size check above guarantees it is not empty
            // afterwards, so the later cases are compared with it.
            reference = got.packets;
        } else {
            EXPECT_EQ(got.packets, reference);
        }
    }
}

TEST(PacketStream, PacketsAreDueAtWholeTwentyFifthsOfASecond) {
    SimulatedHeadband sim;
    Received got;
    test::subscribe(sim, got, 10.0);
    // Totals are cumulative from the subscription at 10.0, with packet n due at 10 + n/25. 10.5 s
    // is 12.5 intervals, so 12 packets, and 36.0 s is 26 * 25 = 650. Polling 11.0 twice adds
    // nothing, and a clock that steps back to 9.0 neither delivers nor takes back a packet.
    const std::pair<double, size_t> steps[] = {{10.0, 0},  {10.039, 0}, {10.04, 1}, {10.5, 12},
                                               {11.0, 25}, {11.0, 25},  {9.0, 25},  {36.0, 650}};
    for (const auto& [time, total] : steps) {
        sim.poll(time);
        EXPECT_EQ(got.packets.size(), total) << "at " << time << " s";
    }
}

TEST(PacketStream, SameSeedSamePacketsOtherSeedOthers) {
    auto collect = [](const std::string& text) {
        SimulatedHeadband sim(options(text));
        Received got;
        test::subscribe(sim, got);
        sim.poll(8.0);
        return got.packets;
    };
    // With the fault rates set, equality also covers which packets are lost, repeated or
    // shortened, not just the signal bytes.
    EXPECT_EQ(collect("seed=7,loss=0.05,repeat=0.02,short=0.02"),
              collect("seed=7,loss=0.05,repeat=0.02,short=0.02"));
    EXPECT_NE(collect("seed=7"), collect("seed=8"));
}

// The blink rate reaches the signal, and leaving it out is today's 0.3 a second.
TEST(PacketStream, TheBlinkRateShapesTheSignalAndDefaultsToTodays) {
    auto collect = [](const std::string& text) {
        SimulatedHeadband sim(options(text));
        Received got;
        test::subscribe(sim, got);
        // At 0.3 blinks a second, 20 s holds about six on average, which gives a changed rate room
        // to show in the bytes.
        sim.poll(20.0);
        return got.packets;
    };
    EXPECT_EQ(collect("seed=7"), collect("seed=7,blinks=0.3"));
    EXPECT_NE(collect("seed=7"), collect("seed=7,blinks=0"));
    EXPECT_NE(collect("seed=7"), collect("seed=7,blinks=0.6"));
}

TEST(PacketStream, LossDropsPacketsAtTheRateAndCountsEachOne) {
    SimulatedHeadband sim(options("sim,loss=0.02,seed=7"));
    Received got;
    test::subscribe(sim, got);
    const int seconds = 200;  // 5000 packet slots
    run(sim, 0.0, seconds, 30.0);
    const int64_t slots = seconds * 25;
    // A slot ends either as a delivered packet or as a counted drop, so the two must add up to 200
    // * 25 = 5000.
    EXPECT_EQ(static_cast<int64_t>(got.packets.size()) + sim.droppedPackets(), slots);
    // The bounds lie 40 either side of the mean, about four standard deviations (the square root
    // of 5000 * 0.02 * 0.98 is 9.9).
    EXPECT_GT(sim.droppedPackets(), 60);  // 2 % of 5000 is 100; far outside chance otherwise
    EXPECT_LT(sim.droppedPackets(), 140);

    // Slot numbers rebuilt from the ids: every id step tells how many slots went by.
    int breaks = 0;
    int64_t missing = 0;
    for (size_t i = 1; i < got.packets.size(); ++i) {
        // Adding 25 keeps the left side of % from going negative when the id wraps. From 23 to 1
        // it gives (1 - 23 + 25) % 25 = 3, which means two slots were lost. A run of losses counts
        // as one break.
        const int step = (got.packets[i][0] - got.packets[i - 1][0] + 25) % 25;
        if (step != 1) {
            ++breaks;
            // No repeats are switched on here, so an unchanged id can only mean that a whole cycle
            // went by, with 25 - 1 = 24 packets lost.
            missing += (step == 0 ? 25 : step) - 1;
        }
    }
    EXPECT_EQ(breaks, sim.streamCounters().sequenceBreaks);
    EXPECT_EQ(missing, sim.droppedPackets());  // no run of 25 in a row at this rate
}

TEST(PacketStream, RepeatedIdsShortPacketsAndTheLongGap) {
    SimulatedHeadband sim(options("seed=3,repeat=0.02,short=0.03,gap=30"));
    Received got;
    std::vector<double> arrival;
    test::subscribe(sim, got);
    for (int frame = 1; frame <= 60 * 60; ++frame) {
        sim.poll(frame / 60.0);
        // resize() fills only the new entries, so arrival[i] keeps the time of the poll that
        // delivered packet i and stays aligned with got.packets.
        arrival.resize(got.packets.size(), frame / 60.0);
    }
    const StreamCounters& n = sim.streamCounters();

    int repeats = 0, shorts = 0;
    std::set<size_t> shortSizes;
    double longestSilence = 0, silenceStart = 0;
    for (size_t i = 0; i < got.packets.size(); ++i) {
        // A repeat is recognised by all its bytes, not by its id alone. The copy of a short packet
        // is short too, so it is left out of the short count below.
        const bool copy = i > 0 && got.packets[i] == got.packets[i - 1];
        if (copy) ++repeats;
        if (got.packets[i].size() != 62 && !copy) {
            ++shorts;
            shortSizes.insert(got.packets[i].size());
        }
        if (i > 0 && arrival[i] - arrival[i - 1] > longestSilence) {
            longestSilence = arrival[i] - arrival[i - 1];
            silenceStart = arrival[i - 1];
        }
    }
    EXPECT_GT(n.repeated, 0);
    EXPECT_EQ(repeats, n.repeated);
    EXPECT_GT(n.shortened, 0);
    EXPECT_EQ(shorts, n.shortened);
    // The set is ordered, so its first and last elements are the smallest and largest short
    // length. A shortened packet lacks one to four of its 62 bytes.
    EXPECT_GE(*shortSizes.begin(), 58u);
    EXPECT_LE(*shortSizes.rbegin(), 61u);
    // One gap of more than a second (30 packets = 1.2 s), once, at 30 s into the stream.
    EXPECT_EQ(n.skipped, 30);
    EXPECT_NEAR(silenceStart, 30.0, 0.05);
    // 30 skipped slots leave 31 intervals of 40 ms between the packets on either side, 1.24 s. The
    // tolerance covers arrival times being rounded up to a 1/60 s frame.
    EXPECT_NEAR(longestSilence, 31 / 25.0, 0.05);
    // A repeat is an extra notification on top of the 1500 slots, while a shortened packet still
    // fills its own slot.
    EXPECT_EQ(static_cast<int64_t>(got.packets.size()), 60 * 25 - n.skipped + n.repeated);
}

}  // namespace
}  // namespace kzc::ble
