// The headband's sample stream: decodes each 62-byte notification into ten samples per channel,
// filters them through the spectrum library, and queues filtered samples, one-second spectra and
// band values per channel for the measurement to pull in whole blocks.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/headband/headset_model.h"
#include "quality/live_signal.h"

namespace kzc::headset {

// A FIFO of doubles on a ring buffer that only grows (doubling), so steady streaming allocates
// nothing per packet.
class DoubleQueue {
  public:
    explicit DoubleQueue(std::size_t initialCapacity = 4096);

    std::size_t size() const { return count_; }
    void push(double value);
    void push(const double* values, std::size_t n);
    // Moves the n oldest values (n <= size()) to out, oldest first.
    void pop(double* out, std::size_t n);

  private:
    void grow();

    std::vector<double> data_;  // capacity is a power of two
    std::size_t mask_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// A filter window: the newest 250 samples of a channel, oldest first, contiguous. It slides
// right through a longer buffer, ten samples per packet, and is copied back to the buffer's front
// only when it reaches the end, instead of every sample moving at every packet.
class SampleWindow {
  public:
    static constexpr std::size_t kSize = 250;
    static constexpr std::size_t kStep = 10;

    double* data() { return buffer_.data() + start_; }
    const double* data() const { return buffer_.data() + start_; }
    double operator[](std::size_t i) const { return buffer_[start_ + i]; }
    // Drops the oldest ten samples and appends `samples`.
    void shiftIn(const std::array<double, kStep>& samples);
    friend bool operator==(const SampleWindow& a, const SampleWindow& b);

  private:
    static constexpr std::size_t kRoom = kSize + 225 * kStep;  // one copy every 226 packets
    std::array<double, kRoom> buffer_{};
    std::size_t start_ = 0;
};

// The signal functions the stream calls; by default the loaded spectrum library's entry points.
// Results point into storage owned by the callee and are copied out at once.
struct SignalFunctions {
    double (*parsingData)(int first, int second, int third) = nullptr;
    double* (*notch60TripleLowpass50High1)(double* window) = nullptr;
    double* (*fft)(double* block) = nullptr;
    double* (*bandAbs)(double* spectrum) = nullptr;

    // The entry points of the loaded spectrum library (loads it on first use).
    static Result<SignalFunctions> fromLibrary();
};

class SampleStream {
  public:
    // The packet's shape comes from the headset model.
    static constexpr int packetSize = headband::kHeadset.samplesPerPacket;  // samples per channel
    static constexpr int dataSize = headband::kHeadset.packetBytes;         // bytes in one packet
    static constexpr int samplingRate = headband::kHeadset.samplingRate();  // per second per channel
    static constexpr int rawSize = 250;  // filtering window and spectrum block
    static constexpr int FFTSize = 125;  // spectrum bins per block
    static constexpr int BandSize = 14;  // band values per block

    // Uses the spectrum library, bound at the first packet that passes the gate.
    SampleStream();
    explicit SampleStream(SignalFunctions functions);

    // The notification callback; the address and characteristic are not used.
    void OnDataReceived(const std::string& address, const std::string& characteristic,
                        const std::vector<uint8_t>& bytes);

    int getCH1DataSize();
    int getCH1FFTSize();
    // Each dequeues `len` values, oldest first, in one locked step; a queue holding fewer than
    // `len` (or a negative len) gives {0} and is left untouched.
    std::vector<double> getCh1RawData(int len);
    std::vector<double> getCh2RawData(int len);
    std::vector<double> getCh1FFTData(int len);
    std::vector<double> getCh2FFTData(int len);
    std::vector<double> getCh1BandData(int len);
    std::vector<double> getCh2BandData(int len);

    void Data_stop();
    void Data_Restart();

    // Why the signal library stopped this stream (it could not be bound, or an entry point gave
    // no result), or empty. While set, every notification is refused.
    const std::string& signalFailure() const { return signalFailure_; }
    // Lets a new measurement try the library again.
    void clearSignalFailure() { signalFailure_.clear(); }

    // The gate: while true every notification is dropped untouched.
    std::atomic<bool> DataCut{true};
    // The headset is connected and ready.
    std::atomic<bool> BTOn{false};
    // The headband's connection dropped (set by the disconnect callback, cleared by a new
    // connection): no more samples will come. Unlike BTOn, a measurement never sets it.
    std::atomic<bool> connectionLost{false};

    bool beginLossCheck = false;
    int preId = 0;
    int lossCheckCount = 0;  // loss events so far, never reset
    // The live quality view of what this stream filters (our addition; nothing reads it back).
    quality::LiveSignal live;
    int refusedPacketCount = 0;  // notifications refused (too short, or no signal library)

    std::array<double, packetSize> ch1_preData{};
    std::array<double, packetSize> ch2_preData{};
    SampleWindow Ch1DataArrayToFiltering;
    SampleWindow Ch2DataArrayToFiltering;
    std::array<double, packetSize> ch1_preFilteredData{};
    std::array<double, packetSize> ch2_preFilteredData{};

    DoubleQueue Ch1Buffer;
    DoubleQueue Ch2Buffer;
    DoubleQueue Ch1filteringData;
    DoubleQueue Ch2filteringData;
    DoubleQueue Ch1FFTBuffer;
    DoubleQueue Ch2FFTBuffer;
    DoubleQueue Ch1BandBuffer;
    DoubleQueue Ch2BandBuffer;

    // Held by the getters while they test and dequeue, and by the handler while it changes state.
    std::mutex lockObject;

  private:
    bool bindFunctions();
    void checkLoss(int id);
    void decode(const std::vector<uint8_t>& bytes);
    bool filterAndQueue();
    bool queueSpectra();
    // Copies an entry point's result out; a missing one stops the stream with the entry's name.
    bool copyResult(const double* result, int n, double* into, const char* entry);
    std::vector<double> take(DoubleQueue& queue, int len);

    SignalFunctions functions_;
    bool bound_ = false;
    bool unboundLogged_ = false;
    std::string signalFailure_;
    std::array<double, rawSize> ch1Block_{};
    std::array<double, rawSize> ch2Block_{};
};

static_assert(SampleWindow::kSize == SampleStream::rawSize &&
              SampleWindow::kStep == SampleStream::packetSize);
// parsingData takes a sample's three bytes, and the stream keeps two channels.
static_assert(headband::kHeadset.bytesPerSample == 3);
static_assert(headband::kHeadset.channels == 2);

}  // namespace kzc::headset
