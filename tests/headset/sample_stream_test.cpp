/*
 * Feeds a SampleStream hand-built 62-byte packets and checks what comes out: loss counts, decoded
 * samples, cleaned filter output, and the spectrum and bands made from each 250 samples. Packets
 * enter through OnDataReceived, and the getters remove what they return from queues kept per
 * channel. Most tests plug in FakeSignal, so samples are plain numbers and filter or spectrum
 * results can be scripted; the last one runs the real library on a sine. The scripts are static
 * and shared by the streams, so they must be set after a reset and before the packets are sent.
 * Each test sets DataCut to false first, because a closed gate drops packets.
 */
#include "headset/sample_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "platform/base/debug_log.h"
#include "sample_stream_fakes.h"

namespace kzc::headset {
namespace {

using kzc::CaptureLog;
using testing::FakeSignal;
using testing::packet;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class SampleStreamTest : public ::testing::Test {
  protected:
    SampleStreamTest() : stream(FakeSignal::functions()) {
        // The scripts outlive a test: one leftover filter result would be used up by the next
        // test's first packet. The destructor clears them too, which also covers tests that don't
        // use this fixture.
        FakeSignal::reset();
        stream.DataCut = false;
    }
    ~SampleStreamTest() override { FakeSignal::reset(); }

    void send(const std::vector<uint8_t>& bytes) { stream.OnDataReceived("AA:BB", "0000fff6", bytes); }
    // Ids wrap from 24 to 0, so a run has no gaps inside it. The base stays below 100 so that
    // channel 2's largest sample, 99 + 100 + 9 = 208, still fits the single byte packet() writes.
    void sendPackets(int count, int firstId = 0) {
        for (int i = 0; i < count; ++i) send(packet((firstId + i) % 25, i % 100));
    }
    std::vector<double> peekAll(DoubleQueue& q) {
        std::vector<double> all(q.size());
        q.pop(all.data(), all.size());
        q.push(all.data(), all.size());
        return all;
    }

    CaptureLog log;
    SampleStream stream;
};

// Each id is compared with the one before it, and a gap other than 1 is one event however many
// packets it spans. In {10, 12, 14, 15} the gaps are 2, 2 and 1, which gives two events.
TEST_F(SampleStreamTest, LossEventsFollowTheIdGapModulo25) {
    struct Case {
        std::vector<int> ids;
        int losses;
    };
    const Case cases[] = {
        {{7}, 0},                 // the first packet only sets preId
        {{24, 0}, 0},             // wrap-around is a gap of 1
        {{5, 8}, 1},              // two packets missing: one event
        {{5, 5}, 1},              // a repeated id is a gap of 25
        {{3, 2}, 1},              // a step back
        {{0, 1, 2, 3, 4, 5}, 0},  //
        {{10, 12, 14, 15}, 2},    //
        {{200, 201}, 0},          // ids beyond 24 go through the same arithmetic
    };
    for (const Case& c : cases) {
        SampleStream s(FakeSignal::functions());
        s.DataCut = false;
        CaptureLog caseLog;
        for (int id : c.ids) s.OnDataReceived("", "", packet(id));
        EXPECT_EQ(s.lossCheckCount, c.losses) << ::testing::PrintToString(c.ids);
        EXPECT_EQ(s.preId, c.ids.back());
        EXPECT_TRUE(s.beginLossCheck);
        EXPECT_EQ(caseLog.countContaining("Loss Find : "), c.losses);
        EXPECT_EQ(s.getCH1DataSize(), 10 * static_cast<int>(c.ids.size()))
            << "a lossy packet is still queued";
    }
}

TEST_F(SampleStreamTest, LossLineCarriesTheRunningCount) {
    sendPackets(1, 0);
    send(packet(3));
    send(packet(9));
    EXPECT_EQ(log.count("Loss Find : 1"), 1);
    EXPECT_EQ(log.count("Loss Find : 2"), 1);
}

TEST_F(SampleStreamTest, ClosedGateChangesNothingAndStateCarriesAcrossIt) {
    send(packet(3, 1));
    const auto window = stream.Ch1DataArrayToFiltering;
    stream.Data_stop();
    EXPECT_TRUE(stream.DataCut);
    EXPECT_FALSE(stream.BTOn);
    // Had this packet updated preId to 4, id 5 below would be a gap of 1 and no loss would be
    // counted; compared with 3 the gap is 2.
    send(packet(4, 50));
    send(std::vector<uint8_t>(5, 0));  // even a short one is dropped untouched
    EXPECT_EQ(stream.preId, 3);
    EXPECT_EQ(stream.getCH1DataSize(), 10);
    EXPECT_EQ(stream.Ch2Buffer.size(), 10u);
    EXPECT_EQ(stream.Ch1DataArrayToFiltering, window);
    EXPECT_EQ(stream.refusedPacketCount, 0);

    stream.Data_Restart();
    EXPECT_FALSE(stream.DataCut);
    send(packet(5, 2));  // compared with id 3, the last one before the gate closed
    EXPECT_EQ(stream.lossCheckCount, 1);
    EXPECT_EQ(stream.getCh1RawData(20)[10], 2.0) << "values left before closing come out first";
}

TEST_F(SampleStreamTest, DecodesChannelOneThenTwoAndShiftsTheWindows) {
    // Byte 0 is the id, bytes 1 to 30 hold channel 1's ten samples and bytes 32 to 61 channel 2's,
    // three bytes each. For k = 0 channel 1 gets 1, 2, 0, which the fake decodes to 65536 + 512 =
    // 66048.
    std::vector<uint8_t> bytes = packet(0);
    for (int k = 0; k < 10; ++k) {
        bytes[static_cast<std::size_t>(1 + 3 * k)] = static_cast<uint8_t>(k + 1);  // most significant first
        bytes[static_cast<std::size_t>(2 + 3 * k)] = 2;
        bytes[static_cast<std::size_t>(3 + 3 * k)] = static_cast<uint8_t>(k);
        bytes[static_cast<std::size_t>(32 + 3 * k)] = 9;
        bytes[static_cast<std::size_t>(33 + 3 * k)] = 0;
        bytes[static_cast<std::size_t>(34 + 3 * k)] = static_cast<uint8_t>(k);
    }
    send(packet(24, 40));
    send(bytes);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(stream.ch1_preData[k], (k + 1) * 65536.0 + 2 * 256.0 + k);
        EXPECT_EQ(stream.ch2_preData[k], 9 * 65536.0 + k);
        EXPECT_EQ(stream.Ch1DataArrayToFiltering[240 + k], stream.ch1_preData[k]);
        EXPECT_EQ(stream.Ch2DataArrayToFiltering[240 + k], stream.ch2_preData[k]);
        EXPECT_EQ(stream.Ch1DataArrayToFiltering[230 + k], 40.0 + k)
            << "the previous packet moved left by 10";
        EXPECT_EQ(stream.Ch2DataArrayToFiltering[230 + k], 140.0 + k);
    }
    EXPECT_EQ(stream.Ch1DataArrayToFiltering[229], 0.0);
}

// The first of the ten filtered values decides for all ten: beyond 10000 either way, infinities
// included, the previous ten are queued again; NaN queues ten zeros; otherwise the ten pass as
// they are. The limit itself still passes, so 10000.0 is kept and 10000.5 is replaced.
TEST_F(SampleStreamTest, CleaningIsJudgedByTheFirstFilteredValue) {
    struct Case {
        double first;
        enum { Pass, Repeat, Zero } outcome;
    };
    const Case cases[] = {
        {10000.0, Case::Pass}, {-10000.0, Case::Pass}, {10000.5, Case::Repeat}, {-10000.5, Case::Repeat},
        {kInf, Case::Repeat},  {-kInf, Case::Repeat},  {kNaN, Case::Zero},      {0.0, Case::Pass},
    };
    for (int channel = 1; channel <= 2; ++channel) {
        for (const Case& c : cases) {
            SampleStream s(FakeSignal::functions());
            s.DataCut = false;
            FakeSignal::reset();
            CaptureLog caseLog;
            const FakeSignal::Ten previous{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            FakeSignal::Ten next{c.first, 20, 30, kNaN, 50, 60, 70, 80, 90, 100};
            const FakeSignal::Ten other{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10};
            // Calls go channel 1 then channel 2, packet by packet.
            FakeSignal::filterResults = {previous, previous, channel == 1 ? next : other,
                                         channel == 1 ? other : next};
            s.OnDataReceived("", "", packet(0));
            s.OnDataReceived("", "", packet(1));

            std::vector<double> queued = channel == 1 ? s.getCh1RawData(20) : s.getCh2RawData(20);
            ASSERT_EQ(queued.size(), 20u);
            const std::vector<double> second(queued.begin() + 10, queued.end());
            std::vector<double> expected;
            if (c.outcome == Case::Pass) expected.assign(next.begin(), next.end());
            if (c.outcome == Case::Repeat) expected.assign(previous.begin(), previous.end());
            if (c.outcome == Case::Zero) expected.assign(10, 0.0);
            const std::string label =
                "channel " + std::to_string(channel) + " first " + std::to_string(c.first);
            for (std::size_t k = 0; k < 10; ++k) {
                // NaN never equals itself, so EXPECT_EQ would fail on a correct pass-through.
                if (std::isnan(expected[k])) {
                    EXPECT_TRUE(std::isnan(second[k]))
                        << label << " k " << k << ": NaN after the first passes";
                } else {
                    EXPECT_EQ(second[k], expected[k]) << label << " k " << k;
                }
            }
            const std::vector<double> untouched = channel == 1 ? s.getCh2RawData(20) : s.getCh1RawData(20);
            EXPECT_EQ(untouched[10], -1.0) << label << ": the other channel keeps its own values";
            const auto& kept = channel == 1 ? s.ch1_preFilteredData : s.ch2_preFilteredData;
            // Index 1 is a plain number in every outcome (20, 2 or 0), unlike index 3, which may
            // be NaN.
            EXPECT_EQ(kept[1], expected[1]) << label << ": the queued values become the previous ten";
            const std::string nanLine = channel == 1 ? "ch1 Is NaN " : "ch2 Is NaN ";
            EXPECT_EQ(caseLog.count(nanLine), c.outcome == Case::Zero ? 1 : 0) << label;
        }
    }
}

TEST_F(SampleStreamTest, TwentyFivePacketsMakeOneBlockPerChannel) {
    // A block is 250 samples and a packet brings ten per channel, so 24 packets leave 240 waiting
    // and the 25th completes it. The raw queue keeps its samples when the block is made; the
    // filtering data is emptied.
    sendPackets(24);
    EXPECT_EQ(stream.getCH1DataSize(), 240);
    EXPECT_EQ(stream.Ch2Buffer.size(), 240u);
    EXPECT_EQ(stream.getCH1FFTSize(), 0);
    EXPECT_EQ(stream.Ch1BandBuffer.size(), 0u);

    sendPackets(1, 24);
    EXPECT_EQ(stream.getCH1DataSize(), 250);
    EXPECT_EQ(stream.Ch2Buffer.size(), 250u);
    EXPECT_EQ(stream.getCH1FFTSize(), 125);
    EXPECT_EQ(stream.Ch2FFTBuffer.size(), 125u);
    EXPECT_EQ(stream.Ch1BandBuffer.size(), 14u);
    EXPECT_EQ(stream.Ch2BandBuffer.size(), 14u);
    EXPECT_EQ(stream.Ch1filteringData.size(), 0u) << "blocks do not overlap";
    EXPECT_EQ(stream.Ch2filteringData.size(), 0u);

    // The block is the channel's filtered samples in order (the fake spectrum takes every other one).
    const std::vector<double> raw1 = stream.getCh1RawData(250);
    const std::vector<double> spectrum1 = stream.getCh1FFTData(125);
    const std::vector<double> spectrum2 = stream.getCh2FFTData(125);
    for (std::size_t k = 0; k < 125; ++k) EXPECT_EQ(spectrum1[k], raw1[2 * k]) << k;
    EXPECT_EQ(spectrum2[0], 100.0);
    EXPECT_EQ(stream.getCh1BandData(14), std::vector<double>(spectrum1.begin(), spectrum1.begin() + 14));
    EXPECT_EQ(stream.getCh2BandData(14), std::vector<double>(spectrum2.begin(), spectrum2.begin() + 14));

    sendPackets(50, 0);
    EXPECT_EQ(stream.getCH1FFTSize(), 250);
}

TEST_F(SampleStreamTest, InfiniteBinsBecome50AndNaNBins0BeforeTheBands) {
    FakeSignal::Spectrum bad{};
    bad[0] = kInf;
    bad[3] = -kInf;
    bad[5] = kNaN;
    bad[7] = 12.5;
    FakeSignal::Spectrum good{};
    good[2] = kNaN;
    // Channel 1's block is transformed first, so it takes bad and channel 2 takes good.
    FakeSignal::fftResults = {bad, good};
    sendPackets(25);

    const std::vector<double> s1 = stream.getCh1FFTData(125);
    EXPECT_EQ(s1[0], 50.0);
    EXPECT_EQ(s1[3], 50.0);
    EXPECT_EQ(s1[5], 0.0);
    EXPECT_EQ(s1[7], 12.5);
    EXPECT_EQ(stream.getCh2FFTData(125)[2], 0.0);
    // The fake records what it was given, which shows that bins are replaced before the bands are
    // computed and not just in the queued spectrum.
    ASSERT_EQ(FakeSignal::bandAbsInputs.size(), 2u);
    EXPECT_EQ(FakeSignal::bandAbsInputs[0][0], 50.0);
    EXPECT_EQ(FakeSignal::bandAbsInputs[0][3], 50.0);
    EXPECT_EQ(FakeSignal::bandAbsInputs[0][5], 0.0);
    EXPECT_EQ(FakeSignal::bandAbsInputs[1][2], 0.0);
}

TEST_F(SampleStreamTest, GettersTakeWholeRequestsOrNothing) {
    sendPackets(25);
    EXPECT_EQ(stream.getCh1FFTData(1).size(), 1u);  // 124 left
    // A request larger than the queue, or a negative one, gives a single 0.0 and removes nothing,
    // while zero gives an empty vector. Callers have to compare the returned size with what they
    // asked for; for a request of one the size tells nothing.
    EXPECT_EQ(stream.getCh1FFTData(125), std::vector<double>{0.0});
    EXPECT_EQ(stream.getCH1FFTSize(), 124);
    EXPECT_EQ(stream.getCh1FFTData(0), std::vector<double>{});
    EXPECT_EQ(stream.getCh1FFTData(-1), std::vector<double>{0.0});
    EXPECT_EQ(stream.getCH1FFTSize(), 124);
    EXPECT_EQ(stream.getCh1FFTData(124).size(), 124u);

    EXPECT_EQ(stream.getCh2BandData(15), std::vector<double>{0.0});
    EXPECT_EQ(stream.Ch2BandBuffer.size(), 14u);
    const std::vector<double> first = stream.getCh1RawData(10);
    EXPECT_EQ(first, std::vector<double>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "oldest first";
    EXPECT_EQ(stream.getCH1DataSize(), 240);
    EXPECT_EQ(stream.Ch2Buffer.size(), 250u) << "each getter has its own queue";
}

TEST_F(SampleStreamTest, ShortNotificationIsRefusedAndLongOneUsesItsFirst62Bytes) {
    send(packet(4));
    std::vector<uint8_t> shortOne = packet(9);
    shortOne.resize(61);
    send(shortOne);
    EXPECT_EQ(stream.refusedPacketCount, 1);
    EXPECT_EQ(log.countContaining("Packet refused : 61 bytes"), 1);
    // A refused packet leaves preId alone, so id 5 below still follows 4 without a loss.
    EXPECT_EQ(stream.preId, 4);
    EXPECT_EQ(stream.lossCheckCount, 0);
    EXPECT_EQ(stream.getCH1DataSize(), 10);
    send({});
    EXPECT_EQ(stream.refusedPacketCount, 2);

    std::vector<uint8_t> longOne = packet(5, 7);
    longOne.resize(185, 0xFF);
    send(longOne);
    EXPECT_EQ(stream.lossCheckCount, 0);
    // 7 + 100 + 9: channel 2's last sample ends at byte 61, and the 0xFF padding after it has no
    // effect.
    EXPECT_EQ(stream.ch2_preData[9], 116.0);
    EXPECT_EQ(stream.getCH1DataSize(), 20);
}

// Each round adds 7 + round values and takes out half plus one, so the contents keep moving and
// slowly grow: 7, 11, 14, 16, then 18 in round 4, past the 16 given to the constructor. The
// largest pop, 25 in round 19, fits the 64 slots of out.
TEST(DoubleQueueTest, KeepsOrderWhileWrappingAndGrowing) {
    DoubleQueue q(16);
    double next = 0;
    double expected = 0;
    std::vector<double> out(64);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 7 + round; ++i) q.push(next++);
        const std::size_t take = q.size() / 2 + 1;
        q.pop(out.data(), take);
        for (std::size_t i = 0; i < take; ++i) ASSERT_EQ(out[i], expected++);
    }
    const std::size_t rest = q.size();
    q.pop(out.data(), rest);
    for (std::size_t i = 0; i < rest; ++i) ASSERT_EQ(out[i], expected++);
    EXPECT_EQ(expected, next);
}

// 2500 packets make 25000 samples and 100 blocks. Without the fixture nothing resets the scripts
// here, so the test relies on their being empty, which makes the fakes pass their input through.
TEST(SampleStreamConcurrency, GettersAndHandlerOnTwoThreadsLoseNothing) {
    SampleStream s(FakeSignal::functions());
    s.DataCut = false;
    constexpr int kPackets = 2500;
    std::thread producer([&] {
        for (int i = 0; i < kPackets; ++i) s.OnDataReceived("", "", packet(i % 25, 1));
    });
    int raw = 0;
    int blocks = 0;
    while (raw < kPackets * 10) {
        // The size is checked first because a refused request returns one value, which would be
        // added to raw. This thread alone takes values out, so a size once seen cannot shrink
        // before the pull.
        if (s.getCH1DataSize() >= 250) raw += static_cast<int>(s.getCh1RawData(250).size());
        if (s.getCH1FFTSize() >= 125 && s.getCh1FFTData(125).size() == 125) ++blocks;
    }
    // The last block may be queued after the last raw samples were read, so the remaining ones are
    // counted once the producer has ended.
    producer.join();
    while (s.getCH1FFTSize() >= 125 && s.getCh1FFTData(125).size() == 125) ++blocks;
    EXPECT_EQ(raw, kPackets * 10);
    EXPECT_EQ(blocks, kPackets / 25);
    EXPECT_EQ(s.lossCheckCount, 0);
}

// The whole road with the real library: encoded microvolts in, spectrum and bands out.
TEST(SampleStreamWithLibrary, TenHertzSineShowsInBinTenAndTheAlphaBand) {
    SampleStream s;
    s.DataCut = false;
    // Microvolts per count, about 0.02235, so the offset of 300 is sent as roughly 13422.
    constexpr double kScale = 4.5e6 / (24.0 * 8388607.0);
    constexpr double kAmplitude = 20.0;
    int n = 0;
    for (int p = 0; p < 75; ++p) {
        std::vector<uint8_t> bytes(62, 0);
        bytes[0] = static_cast<uint8_t>(p % 25);
        for (int k = 0; k < 10; ++k, ++n) {
            // n runs on across packets, so the sine has no jumps. At 250 samples a second a block
            // is one second long, which makes bin k equal k Hz and puts 10 Hz exactly on bin 10.
            const double uv = 300.0 + kAmplitude * std::sin(2.0 * std::numbers::pi * 10.0 * n / 250.0);
            // Keeps the low 24 bits, the two's complement form the packet carries; the values stay
            // between 280 and 320 here, so the sign bit is never set.
            const auto count =
                static_cast<uint32_t>(static_cast<int32_t>(std::lround(uv / kScale))) & 0xFFFFFFu;
            for (std::size_t base : {std::size_t{1}, std::size_t{32}}) {
                bytes[base + 3 * k] = static_cast<uint8_t>(count >> 16);
                bytes[base + 3 * k + 1] = static_cast<uint8_t>(count >> 8);
                bytes[base + 3 * k + 2] = static_cast<uint8_t>(count);
            }
        }
        s.OnDataReceived("", "", bytes);
    }
    ASSERT_EQ(s.getCH1FFTSize(), 375);
    s.getCh1FFTData(250);  // the first two seconds hold the filter's start-up
    s.getCh1BandData(28);
    const std::vector<double> spectrum = s.getCh1FFTData(125);
    EXPECT_NEAR(spectrum[10], kAmplitude, 0.05 * kAmplitude);
    EXPECT_LT(spectrum[0], 0.01) << "the electrode offset is filtered out";
    const std::vector<double> bands = s.getCh1BandData(14);
    // The spectrum bin shows the peak amplitude of 20, while the band is expected at 20 / sqrt(2),
    // about 14.14, the RMS value of the same sine.
    EXPECT_NEAR(bands[2], kAmplitude / std::sqrt(2.0), 0.05 * kAmplitude) << "alpha";
    EXPECT_LT(bands[0], 0.05 * kAmplitude) << "delta";
    EXPECT_EQ(s.getCh2FFTData(375).size(), 375u);
}

}  // namespace
}  // namespace kzc::headset
