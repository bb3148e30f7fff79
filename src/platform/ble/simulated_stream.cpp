/*
 * Turns elapsed time into packet slots, fills each slot with EEG samples overlaid with signal
 * faults, and then decides whether its packet is skipped, dropped, shortened or repeated. start()
 * sets the time origin and collectDue() emits the slots that have come due since. Signal, signal
 * faults and packet faults draw from separate random streams, so changing one leaves the others'
 * draws alone.
 */
#include "platform/ble/simulated_stream.h"

#include <cmath>

#include "platform/base/debug_log.h"
#include "platform/ble/packet_encoding.h"

namespace kzc::ble {

SimulatedStream::SimulatedStream(const SimulatorOptions& options)
    : options_(options),
      eeg_(streamSeed(options.seed, 1), options.blinksPerSecond),
      signalFaults_(options.faults, streamSeed(options.seed, 3)),
      faults_(streamSeed(options.seed, 2)) {}

void SimulatedStream::start(double startSeconds) {
    // The faults are timed from the first subscription; the log tells tests (and people) the truth.
    if (!running_ && sample_ == 0) {
        for (const std::string& line : signalFaults_.describe()) kzc::Debug::log(line);
    }
    // A restart begins again at slot 0, but the EEG and sample_ carry on, so signal faults stay
    // timed by samples generated.
    running_ = true;
    start_ = startSeconds;
    slot_ = 0;
}

void SimulatedStream::collectDue(double nowSeconds, std::vector<std::vector<uint8_t>>& out) {
    if (!running_ || nowSeconds < start_) return;
    // The small allowance keeps a poll at exactly start + k / 25 from missing packet k.
    const auto due = static_cast<int64_t>(std::floor((nowSeconds - start_) * kPacketsPerSecond + 1e-7));
    while (slot_ < due) emitSlot(out);
}

void SimulatedStream::emitSlot(std::vector<std::vector<uint8_t>>& out) {
    const int64_t slot = slot_++;
    const auto id = static_cast<uint8_t>(slot % kPacketsPerSecond);
    ChannelSamples ch1{}, ch2{};
    for (int k = 0; k < kSamplesPerPacket; ++k) {
        auto sample = eeg_.next();
        signalFaults_.apply(static_cast<double>(sample_++) / kSimulatedSampleRate, sample);
        ch1[k] = sample[0];
        ch2[k] = sample[1];
    }
    // A fixed number of draws per slot keeps the run repeatable whatever the options turn on.
    const bool drop = faults_.chance(options_.lossRate);
    const bool repeat = faults_.chance(options_.repeatRate);
    const bool shorten = faults_.chance(options_.shortRate);
    const int missingBytes = 1 + static_cast<int>(faults_.uniform() * 4.0);

    // Compares the slot's end: with gapAt at 2.0 the gap opens at slot 49, since 50 / 25 = 2.0.
    // gapDone_ keeps a restart from opening it again.
    if (options_.gapAt && !gapDone_ && static_cast<double>(slot + 1) / kPacketsPerSecond >= *options_.gapAt) {
        gapDone_ = true;
        gapRemaining_ = options_.gapPackets;
    }
    if (gapRemaining_ > 0) {
        --gapRemaining_;
        ++counters_.skipped;
        return;
    }
    if (drop) {
        ++counters_.dropped;
        return;
    }
    auto packet = encodePacket(id, ch1, ch2);
    // Shortening comes before repeating, so both copies are cut alike.
    if (shorten) {
        packet.resize(packet.size() - static_cast<size_t>(missingBytes));
        ++counters_.shortened;
    }
    if (repeat) {
        ++counters_.repeated;
        send(packet, out);
    }
    send(std::move(packet), out);
}

void SimulatedStream::send(std::vector<uint8_t> packet, std::vector<std::vector<uint8_t>>& out) {
    const int id = packet[0];
    // A repeated id counts as a break too, because it is not the successor of the last one.
    if (lastId_ >= 0 && id != (lastId_ + 1) % kPacketsPerSecond) ++counters_.sequenceBreaks;
    lastId_ = id;
    ++counters_.sent;
    out.push_back(std::move(packet));
}

}  // namespace kzc::ble
