// One second rated from synthetic signals whose kind is known by construction.
#include "quality/second_rating.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "quality/stretch_summary.h"

namespace kzc::quality {
namespace {

// One second at 250 Hz, filled in sample order. The generator starts from the same seed on each
// call, so a case does not depend on how many numbers earlier cases drew from theirs.
std::vector<double> second(const std::function<double(int, std::mt19937&)>& f) {
    std::mt19937 random(3);
    std::vector<double> x(250);
    for (int i = 0; i < 250; ++i) x[static_cast<std::size_t>(i)] = f(i, random);
    return x;
}

// With a whole number of hertz the 250 samples hold whole cycles, so a sine adds no offset and its
// rms is amplitude / √2.
double sine(double hz, double amplitude, int i) {
    return amplitude * std::sin(2 * M_PI * hz * i / 250.0);
}

// A raised-cosine bump of `height` µV from sample `from`, `length` samples long: a blink's shape.
double bump(int i, int from, int length, double height) {
    // It starts from 0 and returns close to 0, so the bump itself brings no sudden step. With from
    // 80, length 83 and height 200 it nears 200 µV around sample 121 and is 0 again from sample
    // 163.
    return i >= from && i < from + length ? height / 2 * (1 - std::cos(2 * M_PI * (i - from) / length)) : 0;
}

TEST(SecondRating, EachKindOfSignalGetsItsRating) {
    std::normal_distribution<double> n(0, 1);
    struct Case {
        const char* what;
        std::function<double(int, std::mt19937&)> signal;
        Quality expected;
    };
    // Several cases differ in one respect only, to show what decides the rating. The 200 µV and
    // 600 µV bumps share place, length and background, so height alone turns a blink into an
    // artefact. The 300 µV offset must not count as signal: only about 0.2 µV of noise moves
    // around it.
    const std::vector<Case> cases = {
        {"alpha with a little noise", [&](int i, std::mt19937& r) { return sine(10, 20, i) + 2 * n(r); },
         Quality::Usable},
        {"theta and beta", [&](int i, std::mt19937&) { return sine(6, 15, i) + sine(18, 8, i); },
         Quality::Usable},
        {"electrode off: an offset and the amplifier's noise",
         [&](int, std::mt19937& r) { return 300 + 0.2 * n(r); }, Quality::Flat},
        {"a blink: a 200 µV bump of a third of a second",
         [&](int i, std::mt19937&) { return sine(10, 10, i) + bump(i, 80, 83, 200); }, Quality::Blink},
        {"muscle under a blink", [&](int i, std::mt19937&) { return bump(i, 80, 83, 200) + sine(33, 25, i); },
         Quality::Noisy},
        {"a swing too large for a blink: 600 µV",
         [&](int i, std::mt19937&) { return sine(10, 10, i) + bump(i, 80, 83, 600); }, Quality::Artefact},
        {"slow swings out of range for most of the second: movement",
         [&](int i, std::mt19937&) { return sine(10, 10, i) + sine(2, 150, i); }, Quality::Artefact},
        {"a knock: one 120 µV step",
         [&](int i, std::mt19937&) { return sine(10, 10, i) + (i >= 125 ? 120 : 0); }, Quality::Artefact},
        {"muscle: 30-40 Hz activity over the EEG",
         [&](int i, std::mt19937&) { return sine(10, 8, i) + sine(33, 25, i) + sine(38, 20, i); },
         Quality::Noisy},
        {"a value that is not a number",
         [&](int i, std::mt19937&) {
             // One bad sample among 250 must spoil a second that is otherwise the usable 20 µV
             // alpha. Comparisons with NaN are false, so a test that only asks whether a figure is
             // too large would let it pass.
             return i == 7 ? std::numeric_limits<double>::quiet_NaN() : sine(10, 20, i);
         },
         Quality::Artefact},
    };
    for (const Case& c : cases) {
        const auto x = second(c.signal);
        const SecondRating r = rateSecond(x);
        EXPECT_EQ(qualityName(r.quality), qualityName(c.expected))
            << c.what << ": rms " << r.figures.rmsMicrovolts << " p-p " << r.figures.peakToPeakMicrovolts
            << " step " << r.figures.maxStepMicrovolts << " mean " << r.figures.meanFrequencyHz << " Hz";
    }
    EXPECT_EQ(rateSecond({}).quality, Quality::Artefact);
}

// Ten cycles of 25 samples each give an rms of 20 / √2, about 14.14 µV. No sample falls exactly on
// a crest: the nearest reach about 19.96 either way, so the peak-to-peak is about 39.92, hence the
// tolerance of 0.1.
TEST(SecondRating, FiguresAreExactForAKnownSineWhateverItsOffset) {
    const auto x = second([](int i, std::mt19937&) { return 1e5 + sine(10, 20, i); });
    const SecondFigures f = measureSecond(x);
    EXPECT_NEAR(f.rmsMicrovolts, 20 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(f.peakToPeakMicrovolts, 40, 0.1);
    EXPECT_NEAR(f.meanFrequencyHz, 10, 0.05);
}

// Blink seconds leave both sides of the share. The ten ratings start as usable and five become
// blinks, so only the five odd seconds are judged.
TEST(StretchSummary, BlinkSecondsCountNeitherForNorAgainstTrust) {
    std::vector<SecondRating> ratings(10);
    for (int s : {0, 2, 4, 6, 8}) ratings[static_cast<std::size_t>(s)].quality = Quality::Blink;
    StretchSummary blinks = summarise(ratings, 0, 10);
    EXPECT_EQ(blinks.blinks(), 5);
    EXPECT_TRUE(blinks.trustworthy()) << "five usable of five judged";
    EXPECT_EQ(blinks.mainFault(), Quality::Usable);
    ratings[1].quality = Quality::Artefact;  // four of five judged: still 80 %
    EXPECT_TRUE(summarise(ratings, 0, 10).trustworthy());
    ratings[3].quality = Quality::Noisy;  // three of five
    EXPECT_FALSE(summarise(ratings, 0, 10).trustworthy());
    std::vector<SecondRating> onlyBlinks(4, SecondRating{Quality::Blink, {}});
    EXPECT_FALSE(summarise(onlyBlinks, 0, 4).trustworthy()) << "no usable second proves nothing";
}

TEST(StretchSummary, CountsTheStretchAndTrustsItFromEightyPercent) {
    std::vector<SecondRating> ratings(10);
    ratings[3].quality = Quality::Flat;
    ratings[4].quality = Quality::Artefact;
    ratings[5].quality = Quality::Artefact;
    // Seven usable of ten is 70 %, short of the mark. Two artefacts outnumber one flat second, so
    // artefact is the main fault.
    const StretchSummary all = summarise(ratings, 0, 10);
    EXPECT_EQ(all.seconds, 10);
    EXPECT_EQ(all.usable(), 7);
    EXPECT_FALSE(all.trustworthy());
    EXPECT_EQ(all.mainFault(), Quality::Artefact);
    // Seconds 5 to 9 hold one artefact, so four of five are usable: exactly 80 % is enough.
    const StretchSummary tail = summarise(ratings, 5, 99);  // clipped to what exists
    EXPECT_EQ(tail.seconds, 5);
    EXPECT_TRUE(tail.trustworthy());
    EXPECT_FALSE(summarise(ratings, 4, 4).trustworthy()) << "an empty stretch proves nothing";
}

}  // namespace
}  // namespace kzc::quality
