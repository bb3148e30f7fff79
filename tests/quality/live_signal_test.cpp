// The live lights over a run of rated seconds, fed as the sample stream feeds them: in small
// chunks that do not line up with the seconds, one channel faulty and the other clean.
#include "quality/live_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kzc::quality {
namespace {

enum class Kind { Clean, Blink, Knock, Muscle, Flat };

// One second of the band-passed signal of each kind.
std::vector<double> secondOf(Kind kind) {
    std::vector<double> x(LiveSignal::kSecond);
    for (int i = 0; i < LiveSignal::kSecond; ++i) {
        const double alpha = 20 * std::sin(2 * M_PI * 10 * i / 250.0);
        double& v = x[static_cast<std::size_t>(i)];
        switch (kind) {
            case Kind::Clean:
                v = alpha;
                break;
            case Kind::Blink:
                v = alpha + (i >= 80 && i < 163 ? 100 * (1 - std::cos(2 * M_PI * (i - 80) / 83.0)) : 0);
                break;
            case Kind::Knock:
                v = alpha + (i >= 125 ? 120 : 0);
                break;
            case Kind::Muscle:
                v = 8 * std::sin(2 * M_PI * 10 * i / 250.0) + 25 * std::sin(2 * M_PI * 33 * i / 250.0) +
                    20 * std::sin(2 * M_PI * 38 * i / 250.0);
                break;
            case Kind::Flat:
                v = 0.1 * std::sin(2 * M_PI * 7 * i / 250.0);
                break;
        }
    }
    return x;
}

// Seven samples a chunk: a second's end falls inside a chunk, never at its edge.
void feed(LiveSignal& live, const std::vector<double>& ch1, const std::vector<double>& ch2) {
    for (std::size_t at = 0; at < ch1.size(); at += 7) {
        const int n = static_cast<int>(std::min<std::size_t>(7, ch1.size() - at));
        live.addSamples(ch1.data() + at, ch2.data() + at, n);
    }
}

TEST(LiveSignal, TheLightFollowsTheLastThreeSeconds) {
    // Amber while one of the last three seconds is bad; red when most are, or the newest is flat;
    // green once the bad second has left the three. A blink second is no bad second.
    struct Step {
        Kind second;
        Light expected;
        const char* why;
    };
    const std::vector<Step> steps = {
        {Kind::Clean, Light::Green, "a clean first second"},
        {Kind::Blink, Light::Green, "a blink alone is no fault"},
        {Kind::Clean, Light::Green, "nor is a blink among the last three"},
        {Kind::Knock, Light::Amber, "one bad of three"},
        {Kind::Clean, Light::Amber, "the knock is one of the last three"},
        {Kind::Clean, Light::Amber, "the knock is the oldest of the three"},
        {Kind::Clean, Light::Green, "the knock has left the three"},
        {Kind::Knock, Light::Amber, "one bad of three"},
        {Kind::Muscle, Light::Red, "two bad of three"},
        {Kind::Clean, Light::Red, "still two bad of three"},
        {Kind::Clean, Light::Amber, "one bad left"},
        {Kind::Clean, Light::Green, "all three clean again"},
        {Kind::Flat, Light::Red, "the newest second is flat"},
        {Kind::Clean, Light::Amber, "the flat second is one of three"},
    };
    LiveSignal live;
    const std::vector<double> clean = secondOf(Kind::Clean);
    for (std::size_t s = 0; s < steps.size(); ++s) {
        feed(live, secondOf(steps[s].second), clean);
        EXPECT_EQ(live.ratedSeconds(), static_cast<std::int64_t>(s + 1));
        EXPECT_EQ(lightName(live.light(0)), std::string(lightName(steps[s].expected)))
            << "second " << s + 1 << ": " << steps[s].why;
        EXPECT_EQ(lightName(live.light(1)), std::string("green"))
            << "second " << s + 1 << ": the clean channel";
    }
    EXPECT_NEAR(live.levelMicrovolts(0), 20 / std::sqrt(2.0), 0.01) << "the last second's level";
}

TEST(LiveSignal, NoLightBeforeAWholeSecondAndOneBadFirstSecondIsMost) {
    LiveSignal live;
    const std::vector<double> knock = secondOf(Kind::Knock), clean = secondOf(Kind::Clean);
    EXPECT_EQ(lightName(live.light(0)), std::string("none"));
    live.addSamples(knock.data(), clean.data(), 200);
    EXPECT_EQ(lightName(live.light(0)), std::string("none")) << "most of a second";
    EXPECT_EQ(live.levelMicrovolts(0), 0);
    live.addSamples(knock.data() + 200, clean.data() + 200, LiveSignal::kSecond - 200);
    EXPECT_EQ(lightName(live.light(0)), std::string("red")) << "one bad of one";
    EXPECT_EQ(lightName(live.light(1)), std::string("green"));
}

}  // namespace
}  // namespace kzc::quality
