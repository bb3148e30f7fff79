// The headband's packet stream once subscribed: 25 packets per second of poll time, the id
// counted modulo 25, the signal encoded into each, and the faults of the options applied.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ble/simulated_eeg.h"
#include "platform/ble/simulated_faults.h"
#include "platform/ble/simulator_options.h"

namespace kzc::ble {

struct StreamCounters {
    int64_t sent = 0;      // notifications sent, repeats and short ones included
    int64_t dropped = 0;   // packets lost at the loss rate
    int64_t repeated = 0;  // extra copies sent with an id already used
    int64_t shortened = 0;
    int64_t skipped = 0;  // packets missing in the one long gap
    // Places where the id sequence a receiver sees does not go on by one (modulo 25); a run of
    // missing packets that is a whole number of seconds long leaves no trace and is not counted.
    int64_t sequenceBreaks = 0;
};

class SimulatedStream {
  public:
    explicit SimulatedStream(const SimulatorOptions& options);

    void start(double startSeconds);
    void stop() { running_ = false; }
    bool running() const { return running_; }

    // Appends, in order, every packet due up to `nowSeconds`.
    void collectDue(double nowSeconds, std::vector<std::vector<uint8_t>>& out);

    SimulatedEeg& eeg() { return eeg_; }
    const SimulatedEeg& eeg() const { return eeg_; }
    const StreamCounters& counters() const { return counters_; }

  private:
    void emitSlot(std::vector<std::vector<uint8_t>>& out);
    void send(std::vector<uint8_t> packet, std::vector<std::vector<uint8_t>>& out);

    SimulatorOptions options_;
    SimulatedEeg eeg_;
    SimulatedFaults signalFaults_;
    SimRandom faults_;
    int64_t sample_ = 0;  // samples made since the first subscription
    bool running_ = false;
    bool gapDone_ = false;
    double start_ = 0;
    int64_t slot_ = 0;  // next packet slot of this subscription; slot s is due at start + (s + 1) / 25
    int gapRemaining_ = 0;
    int lastId_ = -1;
    StreamCounters counters_;
};

}  // namespace kzc::ble
