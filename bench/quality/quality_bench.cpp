// Rating one second of both channels, against the least any rating must do: one pass over both
// channels' 250 samples taking the sum and the sum of squares (the RMS alone).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "../support/ratio_reporter.h"
#include "quality/second_rating.h"

namespace {

std::array<std::vector<double>, 2> oneSecond() {
    std::mt19937 random(5);
    std::normal_distribution<double> n(0, 4);
    std::array<std::vector<double>, 2> x;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 250; ++i)
            x[c].push_back(15 * std::sin(2 * M_PI * (10 + c) * i / 250.0) + n(random));
    return x;
}

void rmsFloor(benchmark::State& state) {
    const auto x = oneSecond();
    for (auto _ : state) {
        for (const auto& ch : x) {
            double sum = 0, squares = 0;
            for (double v : ch) {
                sum += v;
                squares += v * v;
            }
            benchmark::DoNotOptimize(std::sqrt(squares / 250 - (sum / 250) * (sum / 250)));
        }
    }
}

void rateBothChannels(benchmark::State& state) {
    const auto x = oneSecond();
    for (auto _ : state) {
        for (const auto& ch : x) benchmark::DoNotOptimize(kzc::quality::rateSecond(ch));
    }
}

BENCHMARK(rmsFloor);
BENCHMARK(rateBothChannels);

}  // namespace

int main(int argc, char** argv) {
    kzc::bench::runWithRatios(argc, argv, {{"rateBothChannels", "rmsFloor", "rating / RMS-only floor"}});
    return 0;
}
