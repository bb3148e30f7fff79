/*
 * Checks the reward decisions of the three feedback protocols, which compare one band's share of
 * total power with a threshold that adapts during a phase. Tests build band values from a wanted
 * share, pass them for both channels and read the score straight after each decision. Calling a
 * different protocol opens a new phase, and newPhase uses this to start each run without an old
 * threshold. The score belongs to the calling thread, so a decision and its score must be read on
 * the same one.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <thread>
#include <vector>

#include "platform/native/tarvik_library.h"
#include "vesperdsp.h"

namespace {

using Bands = std::array<double, VESPERDSP_BAND_COUNT>;
using kzc::native::Tarvik;

// Band values with `share` of the total power in `band` (both channels alike).
Bands withShare(int band, double share) {
    Bands b{};
    b[VESPERDSP_BAND_TOTAL] = 10.0;
    // Shares are ratios of power, while bands hold amplitudes, hence the root. A share of 0.25
    // gives 5, and 25 / 100 is 0.25 again.
    b[static_cast<std::size_t>(band)] = 10.0 * std::sqrt(share);
    return b;
}

struct Verdict {
    int rewarded;
    double score;
    // Compares scores exactly as well, which suits repeated runs of the same arithmetic.
    bool operator==(const Verdict&) const = default;
};

using Call = int (Tarvik::*)(double*, double*) const;

class Protocols : public ::testing::Test {
  protected:
    void SetUp() override {
        auto t = Tarvik::get();
        ASSERT_TRUE(t.ok()) << t.error();
        tarvik_ = *t;
    }
    // Takes the bands by value because the protocol functions want writable pointers. The score is
    // read at once, before another decision on this thread replaces it.
    Verdict decide(Call call, Bands one, Bands two) {
        const int rewarded = (tarvik_->*call)(one.data(), two.data());
        return {rewarded, tarvik_->getScore()};
    }
    // Calling another protocol first makes the next call of `call` open a new phase.
    void newPhase(Call call) {
        // The other protocol is alpha, or SMR when alpha itself is to be restarted. Silent input
        // is enough, since only the change of protocol matters.
        Bands silent{};
        (tarvik_->*(call == &Tarvik::alpha2ch ? &Tarvik::smr2ch : &Tarvik::alpha2ch))(silent.data(),
                                                                                      silent.data());
    }
    std::vector<Verdict> run(Call call, int band, const std::vector<double>& shares) {
        std::vector<Verdict> out;
        for (double s : shares) out.push_back(decide(call, withShare(band, s), withShare(band, s)));
        return out;
    }
    Tarvik* tarvik_ = nullptr;
};

// A fixed seed gives the same shares each time, so limits on the number of rewards hold from run
// to run.
std::vector<double> randomShares(int n, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> share(0.05, 0.6);
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(share(random));
    return out;
}

struct ProtocolCase {
    const char* name;
    Call call;
    int band;
};
const ProtocolCase kProtocols[] = {
    {"alpha", &Tarvik::alpha2ch, VESPERDSP_BAND_ALPHA},
    {"smr", &Tarvik::smr2ch, VESPERDSP_BAND_SMR},
    {"low beta", &Tarvik::betaLow2ch, VESPERDSP_BAND_LOW_BETA},
};

TEST_F(Protocols, ThresholdSteersAPhaseTowardSeventyPercentRewards) {
    for (const ProtocolCase& p : kProtocols) {
        newPhase(p.call);
        const std::vector<Verdict> verdicts = run(p.call, p.band, randomShares(60, 11));
        int rewards = 0;
        for (const Verdict& v : verdicts) {
            rewards += v.rewarded != 0 ? 1 : 0;
            // The score says how the measure stood against the threshold: above 5 exactly on a reward.
            EXPECT_GE(v.score, 0.0);
            EXPECT_LE(v.score, 10.0);
            EXPECT_EQ(v.score > 5.0, v.rewarded != 0) << p.name;
        }
        // Seventy percent of 60 decisions is 42. The limits 36 and 48 are 60 and 80 percent, which
        // leaves room for the threshold to settle.
        EXPECT_GE(rewards, 36) << p.name;
        EXPECT_LE(rewards, 48) << p.name;
    }
}

TEST_F(Protocols, SameInputsGiveSameVerdictsInEachNewPhase) {
    const std::vector<double> shares = randomShares(40, 3);
    for (const ProtocolCase& p : kProtocols) {
        newPhase(p.call);
        const std::vector<Verdict> first = run(p.call, p.band, shares);
        newPhase(p.call);
        // Equal results show that nothing from the earlier phase, such as its threshold, leaks
        // into the next.
        EXPECT_EQ(run(p.call, p.band, shares), first) << p.name;
    }
}

TEST_F(Protocols, EachProtocolRewardsOnlyItsOwnBand) {
    for (const ProtocolCase& p : kProtocols) {
        newPhase(p.call);
        run(p.call, p.band, std::vector<double>(20, 0.2));  // a steady phase sets the threshold at 0.2
        // Power moved into another band does not raise this protocol's measure.
        const int other = p.band == VESPERDSP_BAND_ALPHA ? VESPERDSP_BAND_SMR : VESPERDSP_BAND_ALPHA;
        Bands moved = withShare(other, 0.5);
        // The protocol's own share drops to 0.1, half the threshold, while the other band rises to
        // 0.5. A reward here would mean the wrong band was measured.
        moved[static_cast<std::size_t>(p.band)] = 10.0 * std::sqrt(0.1);
        EXPECT_EQ(decide(p.call, moved, moved).rewarded, 0) << p.name;
        // Comes after the refused decision and still has to reach the top score, so that one low
        // value may not spoil the threshold.
        const Verdict up = decide(p.call, withShare(p.band, 0.6), withShare(p.band, 0.6));
        EXPECT_EQ(up.rewarded, 1) << p.name;
        EXPECT_DOUBLE_EQ(up.score, 10.0) << p.name;  // three times the threshold
    }
}

TEST_F(Protocols, NoSignalIsNeverRewarded) {
    const Bands silent{};
    // Total power is zero here, so the share has no defined value and the answer must be no reward
    // with score 0.
    EXPECT_EQ(decide(&Tarvik::betaLow2ch, silent, silent), (Verdict{0, 0.0}));
    EXPECT_EQ(decide(&Tarvik::alpha2ch, silent, silent), (Verdict{0, 0.0}));
    // A new phase's first decision with signal is a reward (there is no threshold yet).
    EXPECT_EQ(decide(&Tarvik::smr2ch, withShare(VESPERDSP_BAND_SMR, 0.1), withShare(VESPERDSP_BAND_SMR, 0.1)),
              (Verdict{1, 10.0}));
}

TEST_F(Protocols, ScoreBelongsToTheCallingThread) {
    // Leaves score 0 on this thread. The other thread's first decision with signal would score 10,
    // so a shared score would show.
    decide(&Tarvik::alpha2ch, Bands{}, Bands{});
    std::thread other([&] {
        decide(&Tarvik::smr2ch, withShare(VESPERDSP_BAND_SMR, 0.3), withShare(VESPERDSP_BAND_SMR, 0.3));
    });
    other.join();
    EXPECT_EQ(tarvik_->getScore(), 0.0);
}

}  // namespace
