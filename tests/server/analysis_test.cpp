#include <gtest/gtest.h>

#include <cmath>

#include "records/record_format.h"
#include "server/analysis/analysis.h"
#include "test_record.h"

namespace kzc::server_test {
namespace {

using server::kBands;

std::size_t bandIndex(std::string_view key) {
    for (std::size_t b = 0; b < kBands.size(); ++b)
        if (kBands[b].key == key) return b;
    return kBands.size();
}

TEST(AnalysisTest, SecondPowerAddsUpToTheMeanSquareInTheRightBin) {
    struct Case {
        double hz;
        double amplitude;
    } cases[] = {{10, 20}, {3, 5}, {22, 1}, {40, 8}};
    for (const auto& c : cases) {
        std::array<double, 250> s{};
        for (int i = 0; i < 250; ++i)
            s[static_cast<std::size_t>(i)] = 7 + c.amplitude * std::sin(2 * M_PI * c.hz * i / 250.0);
        auto p = server::secondPower(s.data());
        double total = 0;
        for (double v : p) total += v;
        const double meanSquare = c.amplitude * c.amplitude / 2;  // the offset of 7 is removed
        EXPECT_NEAR(total, meanSquare, 1e-9 * meanSquare + 1e-12) << c.hz;
        // The Hann window keeps a whole-cycle sine within its bin and the two next to it.
        const auto k = static_cast<std::size_t>(c.hz);
        EXPECT_NEAR(p[k - 1] + p[k] + p[k + 1], meanSquare, 1e-9 * meanSquare) << c.hz;
        EXPECT_NEAR(p[0], 0, 1e-12);
    }
}

TEST(AnalysisTest, RecordGivesStretchPowersReactivityBrainMapAndPhases) {
    RecordOptions o;
    o.alphaEyesOpen = 4;
    o.alphaEyesClosed = 16;
    auto record = records::parseRecord(recordText(o));
    ASSERT_TRUE(record.ok()) << record.error();
    server::Analysis a = server::analyzeRecord(record.value());

    const std::size_t alpha = bandIndex("alpha"), delta = bandIndex("delta");
    const auto& ch1 = a.channels[0];
    // A 10 Hz rhythm of amplitude A has A²/2 of power; the noise adds a little (0.5 µV² spread
    // over the bins below 25 Hz, about 0.1 µV² per 5 bins).
    EXPECT_NEAR(ch1.stretchPower[0][alpha], 8.0, 0.5);
    EXPECT_NEAR(ch1.stretchPower[1][alpha], 128.0, 2.0);
    EXPECT_NEAR(ch1.stretchPower[2][alpha], 8.0, 0.5);
    EXPECT_NEAR(ch1.alphaReactivity, 16.0, 1.2);
    EXPECT_LT(ch1.stretchPower[1][delta], 0.5);
    // Channel 2 carries half the amplitude: a quarter of the power, the same reactivity.
    EXPECT_NEAR(a.channels[1].stretchPower[1][alpha], 32.0, 1.0);
    EXPECT_NEAR(a.channels[1].alphaReactivity, ch1.alphaReactivity, 1.5);

    // Brain map over the background phase: RMS amplitude in µV and percent of 1-45 Hz power.
    const double meanAlphaPower = (40 * 8.0 + 60 * 128.0 + 40 * 8.0) / 140;
    EXPECT_NEAR(ch1.mapAbsolute[alpha], std::sqrt(meanAlphaPower), 0.3);
    EXPECT_GT(ch1.mapRelative[alpha], 90);
    EXPECT_LT(ch1.mapRelative[alpha], 100);
    EXPECT_NEAR(ch1.mapRelative[bandIndex("low_alpha")] + ch1.mapRelative[bandIndex("high_alpha")],
                ch1.mapRelative[alpha], 1e-9);

    ASSERT_EQ(ch1.spectrogramDb.size(), 140u);
    EXPECT_GT(ch1.spectrogramDb[50][10], ch1.spectrogramDb[10][10] + 10)
        << "eyes closed is 12 dB up at 10 Hz";

    EXPECT_EQ(a.phases[0].name, "Alpha");
    EXPECT_EQ(a.phases[0].count, 12);
    EXPECT_DOUBLE_EQ(a.phases[0].sum, 30.0);
    EXPECT_EQ(a.phases[1].steps, std::vector<int>{5});
    EXPECT_EQ(a.phases[2].count, 0);
}

TEST(AnalysisTest, SilentEyesOpenGivesZeroReactivityNotInfinity) {
    RecordOptions o;
    o.alphaEyesOpen = 0;
    auto text = recordText(o);
    auto record = records::parseRecord(text);
    ASSERT_TRUE(record.ok());
    std::fill(record->ch1.begin(), record->ch1.end(), 0.0);
    server::Analysis a = server::analyzeRecord(record.value());
    EXPECT_EQ(a.channels[0].alphaReactivity, 0);
    for (double v : a.channels[0].mapRelative) EXPECT_EQ(v, 0);
    for (const auto& row : a.channels[0].spectrogramDb)
        for (double v : row) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace kzc::server_test
