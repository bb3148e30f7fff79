// One minute of the simulated headband's stream (signal, faults, encoding, delivery through the
// port) against a floor of encoding the same number of packets from ready samples, in one run.
// The ratio stream/floor shows what the signal model costs on top of the packet bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ble/packet_encoding.h"
#include "platform/ble/simulated_headband.h"

#include "../support/ratio_reporter.h"

namespace {
using namespace kzc::ble;

constexpr int kSeconds = 60;
constexpr int kPackets = kSeconds * kPacketsPerSecond;

void encodeFloor(benchmark::State& state) {
    ChannelSamples ch1{}, ch2{};
    for (int k = 0; k < kSamplesPerPacket; ++k) {
        ch1[k] = 300.0 + 20.0 * std::sin(k);
        ch2[k] = -250.0 + 15.0 * std::cos(k);
    }
    for (auto _ : state) {
        size_t bytes = 0;
        for (int p = 0; p < kPackets; ++p)
            bytes += encodePacket(static_cast<uint8_t>(p % 25), ch1, ch2).size();
        benchmark::DoNotOptimize(bytes);
    }
}

void streamOneMinute(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        SimulatorOptions options;
        options.lossRate = 0.02;
        SimulatedHeadband sim(options);
        size_t bytes = 0;
        sim.Initialize(true, false, nullptr, nullptr, false);
        sim.poll(0);
        sim.ConnectToPeripheral(options.address, nullptr, nullptr, nullptr, nullptr);
        sim.SubscribeCharacteristicWithDeviceAddress(
            options.address, "fff0", "fff6", nullptr,
            [&](const std::string&, const std::string&, const std::vector<uint8_t>& b) {
                bytes += b.size();
            });
        state.ResumeTiming();
        for (int frame = 1; frame <= kSeconds * 60; ++frame) sim.poll(frame / 60.0);
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(encodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(streamOneMinute)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    kzc::bench::runWithRatios(argc, argv, {{"streamOneMinute", "encodeFloor", "stream / encode floor"}});
    return 0;
}
