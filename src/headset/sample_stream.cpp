/*
 * Turns headband packets into three kinds of queued values per channel: filtered samples, spectra
 * and band values. A packet that passes the gate and the checks is decoded, pushed through a
 * sliding window into the library's filter, and queued. When rawSize filtered samples have
 * gathered, they are taken out as one block and transformed. The getters remove what they return,
 * under the same lock that packet handling holds. A library failure is kept in signalFailure_ and
 * makes the stream refuse the packets that follow.
 */
#include "headset/sample_stream.h"

#include <algorithm>
#include <cmath>

#include "platform/base/debug_log.h"
#include "platform/native/vesperdsp_library.h"

namespace kzc::headset {

// ---- DoubleQueue -------------------------------------------------------------------------------

DoubleQueue::DoubleQueue(std::size_t initialCapacity) {
    // The capacity is kept a power of two, at least 16, so that "& mask_" can wrap an index. A
    // request for 100 gives 128 places and mask 127.
    std::size_t capacity = 16;
    while (capacity < initialCapacity) capacity *= 2;
    data_.resize(capacity);
    mask_ = capacity - 1;
}

// Doubles the ring and lays the values out from index 0, because wrapped positions would be wrong
// under the new mask. With 16 places, all full and head_ at 10, old places 10 to 15 move to 0 to 5
// and old places 0 to 9 to 6 to 15.
void DoubleQueue::grow() {
    std::vector<double> bigger(data_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = data_[(head_ + i) & mask_];
    data_.swap(bigger);
    mask_ = data_.size() - 1;
    head_ = 0;
}

void DoubleQueue::push(double value) {
    // In a full ring the next write position is head_ itself, so without growing first the oldest
    // value would be overwritten.
    if (count_ == data_.size()) grow();
    data_[(head_ + count_) & mask_] = value;
    ++count_;
}

// Both copy in at most two runs: up to the end of the ring, then from its start.
void DoubleQueue::push(const double* values, std::size_t n) {
    while (count_ + n > data_.size()) grow();
    // With 16 places, head_ 10 and 4 values held, the tail is 14. Pushing 5 puts 2 values at 14
    // and 15 and the other 3 at 0 to 2. If nothing wraps, the second copy has length 0.
    const std::size_t tail = (head_ + count_) & mask_;
    const std::size_t first = std::min(n, data_.size() - tail);
    std::copy_n(values, first, data_.data() + tail);
    std::copy_n(values + first, n - first, data_.data());
    count_ += n;
}

void DoubleQueue::pop(double* out, std::size_t n) {
    // Asking for more than is held gives only what is there and leaves the rest of out untouched,
    // with no signal to the caller. The callers here therefore check the size beforehand.
    n = std::min(n, count_);
    const std::size_t first = std::min(n, data_.size() - head_);
    std::copy_n(data_.data() + head_, first, out);
    std::copy_n(data_.data(), n - first, out + first);
    head_ = (head_ + n) & mask_;
    count_ -= n;
}

// ---- SampleWindow ------------------------------------------------------------------------------

void SampleWindow::shiftIn(const std::array<double, kStep>& samples) {
    // The window slides through a larger buffer, so most calls need not move old samples and the
    // window stays contiguous for the filter. As an example, with size 30, step 10 and room 50,
    // start_ goes 0, 10, 20; the next call copies places 30 to 49 to the front, resets start_ to 0
    // and writes the new samples at 20 to 29.
    if (start_ + kSize + kStep <= kRoom) {
        start_ += kStep;
    } else {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + kStep),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + kSize), buffer_.begin());
        start_ = 0;
    }
    std::copy(samples.begin(), samples.end(),
              buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + kSize - kStep));
}

// Compares the samples in the windows, not their position in the buffer, so two windows with
// different start_ can be equal.
bool operator==(const SampleWindow& a, const SampleWindow& b) {
    return std::equal(a.data(), a.data() + SampleWindow::kSize, b.data());
}

// ---- SignalFunctions ---------------------------------------------------------------------------

Result<SignalFunctions> SignalFunctions::fromLibrary() {
    // Collects the four library entries in one go, so a caller gets either the full set or the
    // loader's error.
    Result<native::Vesperdsp*> library = native::Vesperdsp::get();
    if (!library.ok()) return fail(library.error());
    SignalFunctions f;
    f.parsingData = (*library)->parsingDataEntry();
    f.notch60TripleLowpass50High1 = (*library)->filterEntry();
    f.fft = (*library)->fftEntry();
    f.bandAbs = (*library)->bandAbsEntry();
    return f;
}

// ---- SampleStream ------------------------------------------------------------------------------

SampleStream::SampleStream() = default;

// With the functions handed in, bound_ is already true and bindFunctions does not load the
// library.
SampleStream::SampleStream(SignalFunctions functions) : functions_(functions), bound_(true) {}

// Called with lockObject held, on the first packet rather than at construction. A failed load is
// tried again on later packets but logged once.
bool SampleStream::bindFunctions() {
    if (bound_) return true;
    Result<SignalFunctions> functions = SignalFunctions::fromLibrary();
    if (!functions.ok()) {
        // The loader has logged the cause; say once what it means for the stream.
        if (!unboundLogged_) kzc::Debug::log("Sample stream stopped : " + functions.error());
        unboundLogged_ = true;
        // Kept even if a later attempt succeeds: OnDataReceived still refuses packets while this
        // text is not empty.
        signalFailure_ = functions.error();
        return false;
    }
    functions_ = *functions;
    bound_ = true;
    return true;
}

void SampleStream::OnDataReceived(const std::string& /*address*/, const std::string& /*characteristic*/,
                                  const std::vector<uint8_t>& bytes) {
    // Tested before taking the lock, so packets arriving while the gate is closed neither wait nor
    // count as refused.
    if (DataCut) return;
    std::lock_guard lock(lockObject);
    // decode reads at fixed offsets without bounds checks and relies on this length check. Longer
    // packets are accepted.
    if (bytes.size() < static_cast<std::size_t>(dataSize)) {
        ++refusedPacketCount;
        kzc::Debug::log("Packet refused : " + std::to_string(bytes.size()) + " bytes");
        return;
    }
    if (!bindFunctions()) {
        ++refusedPacketCount;
        return;
    }
    if (!signalFailure_.empty()) {
        ++refusedPacketCount;
        return;
    }
    checkLoss(bytes[0]);
    live.addPacket();
    decode(bytes);
    if (!filterAndQueue()) return;
    // Both filtering queues are filled and emptied together, so channel 1's size stands for both.
    // The result of queueSpectra needs no check here, because a failure is already in
    // signalFailure_ and stops the next packet.
    if (Ch1filteringData.size() < static_cast<std::size_t>(rawSize)) return;
    queueSpectra();
}

// Copies a library result into the caller's storage. A null result is recorded as the stream's
// failure, along with the entry that gave it.
bool SampleStream::copyResult(const double* result, int n, double* into, const char* entry) {
    if (result) {
        std::copy_n(result, n, into);
        return true;
    }
    signalFailure_ = std::string("the signal library's ") + entry + " gave no result";
    kzc::Debug::log("Sample stream stopped : " + signalFailure_);
    return false;
}

// Counts breaks in the packet ids, not the packets missing: 7 then 10 is a gap of 3 but adds 1.
// Going from 24 to 0 gives -24 + 25 = 1, so the wrap is no loss. The first packet only sets the
// starting id.
void SampleStream::checkLoss(int id) {
    if (!beginLossCheck) {
        preId = id;
        beginLossCheck = true;
        return;
    }
    int gap = id - preId;
    preId = id;
    // The id counts modulo a second of packets (25); a repeated id is a gap of a whole second.
    if (gap <= 0) gap += headband::kHeadset.packetsPerSecond;
    if (gap != 1) {
        ++lossCheckCount;
        kzc::Debug::log("Loss Find : " + std::to_string(lossCheckCount));
    }
}

void SampleStream::decode(const std::vector<uint8_t>& bytes) {
    const auto parse = functions_.parsingData;
    constexpr auto& model = headband::kHeadset;
    constexpr auto step = static_cast<std::size_t>(model.bytesPerSample);
    const auto channel = [&](int offset, std::array<double, packetSize>& into) {
        const uint8_t* b = bytes.data() + offset;
        // Samples of one channel lie one after another from the channel's offset, bytesPerSample
        // apart, and the library's parser makes each value from three bytes.
        for (std::size_t k = 0; k < packetSize; ++k) {
            const uint8_t* at = b + step * k;
            into[k] = parse(at[0], at[1], at[2]);
        }
    };
    channel(model.channelOffsets[0], ch1_preData);
    channel(model.channelOffsets[1], ch2_preData);
}

namespace {

// Judged by the first value alone: out of range repeats the previous ten, NaN gives ten zeros.
void clean(std::array<double, SampleStream::packetSize>& f,
           const std::array<double, SampleStream::packetSize>& previous, const char* nanLine) {
    // Infinity fails these range tests and is treated as out of range, while NaN compares false
    // with both and reaches the branch below. A first value of 12000 replaces all ten; exactly
    // 10000 is kept.
    if (f[0] > 10000.0 || f[0] < -10000.0) {
        f = previous;
    } else if (std::isnan(f[0])) {
        kzc::Debug::log(nanLine);
        f.fill(0.0);
    }
}

}  // namespace

bool SampleStream::filterAndQueue() {
    Ch1DataArrayToFiltering.shiftIn(ch1_preData);
    Ch2DataArrayToFiltering.shiftIn(ch2_preData);

    // The library reuses its result storage, so copy channel 1 out before filtering channel 2.
    std::array<double, packetSize> f1;
    std::array<double, packetSize> f2;
    constexpr const char* kFilter = "notch60TripleLowpass50High1";
    // Both channels are filtered before anything is queued, so a failure in either leaves all
    // queues as they were and the channels in step.
    if (!copyResult(functions_.notch60TripleLowpass50High1(Ch1DataArrayToFiltering.data()), packetSize,
                    f1.data(), kFilter) ||
        !copyResult(functions_.notch60TripleLowpass50High1(Ch2DataArrayToFiltering.data()), packetSize,
                    f2.data(), kFilter))
        return false;

    clean(f1, ch1_preFilteredData, "ch1 Is NaN ");
    clean(f2, ch2_preFilteredData, "ch2 Is NaN ");

    // The samples are queued twice because they have two readers: the raw getters empty the first
    // pair of queues, queueSpectra the second.
    Ch1Buffer.push(f1.data(), packetSize);
    Ch2Buffer.push(f2.data(), packetSize);
    Ch1filteringData.push(f1.data(), packetSize);
    Ch2filteringData.push(f2.data(), packetSize);
    // Saved after cleaning, so a run of bad packets keeps repeating the last accepted values and
    // not the bad ones.
    ch1_preFilteredData = f1;
    ch2_preFilteredData = f2;
    live.addSamples(f1.data(), f2.data(), packetSize);
    return true;
}

namespace {

// Unlike the samples, bins are judged one by one. NaN becomes 0 and infinity of either sign 50, so
// the band calculation and the readers get no such values.
void cleanBins(double* bins, int n) {
    for (int k = 0; k < n; ++k) {
        if (std::isnan(bins[k])) {
            bins[k] = 0.0;
        } else if (std::isinf(bins[k])) {
            bins[k] = 50.0;
        }
    }
}

}  // namespace

bool SampleStream::queueSpectra() {
    // The block is removed, not just read, so successive spectra cover separate stretches of
    // rawSize samples without overlap.
    Ch1filteringData.pop(ch1Block_.data(), rawSize);
    Ch2filteringData.pop(ch2Block_.data(), rawSize);

    std::array<double, FFTSize> s1;
    std::array<double, FFTSize> s2;
    if (!copyResult(functions_.fft(ch1Block_.data()), FFTSize, s1.data(), "fft") ||
        !copyResult(functions_.fft(ch2Block_.data()), FFTSize, s2.data(), "fft"))
        return false;

    cleanBins(s1.data(), FFTSize);
    cleanBins(s2.data(), FFTSize);
    Ch1FFTBuffer.push(s1.data(), FFTSize);
    Ch2FFTBuffer.push(s2.data(), FFTSize);

    std::array<double, BandSize> b1;
    std::array<double, BandSize> b2;
    // The bands are worked out from the cleaned spectra. Those are already queued by now, so if
    // this step fails the spectrum queues hold a set without matching band values.
    if (!copyResult(functions_.bandAbs(s1.data()), BandSize, b1.data(), "bandAbs") ||
        !copyResult(functions_.bandAbs(s2.data()), BandSize, b2.data(), "bandAbs"))
        return false;
    Ch1BandBuffer.push(b1.data(), BandSize);
    Ch2BandBuffer.push(b2.data(), BandSize);
    return true;
}

// ---- getters -----------------------------------------------------------------------------------

std::vector<double> SampleStream::take(DoubleQueue& queue, int len) {
    std::lock_guard lock(lockObject);
    // Too few values, or a negative length, gives a single 0.0 and removes nothing: with 5 queued,
    // asking for 8 returns one zero and the 5 stay. Callers should check the size first, since
    // that zero looks like a real value when len is 1.
    if (len < 0 || queue.size() < static_cast<std::size_t>(len)) return {0.0};
    std::vector<double> out(static_cast<std::size_t>(len));
    queue.pop(out.data(), out.size());
    return out;
}

// Packets fill both raw queues equally, but each getter empties only its own. Take the same length
// from both channels to keep them aligned.
int SampleStream::getCH1DataSize() {
    std::lock_guard lock(lockObject);
    return static_cast<int>(Ch1Buffer.size());
}

// Counts values, not spectra: two waiting spectra give 2 * FFTSize.
int SampleStream::getCH1FFTSize() {
    std::lock_guard lock(lockObject);
    return static_cast<int>(Ch1FFTBuffer.size());
}

std::vector<double> SampleStream::getCh1RawData(int len) {
    return take(Ch1Buffer, len);
}
std::vector<double> SampleStream::getCh2RawData(int len) {
    return take(Ch2Buffer, len);
}
std::vector<double> SampleStream::getCh1FFTData(int len) {
    return take(Ch1FFTBuffer, len);
}
std::vector<double> SampleStream::getCh2FFTData(int len) {
    return take(Ch2FFTBuffer, len);
}
std::vector<double> SampleStream::getCh1BandData(int len) {
    return take(Ch1BandBuffer, len);
}
std::vector<double> SampleStream::getCh2BandData(int len) {
    return take(Ch2BandBuffer, len);
}

// Closes the gate and marks the link as down for the controller, but does not disconnect the radio
// or empty the queues. A packet already past the gate check is still processed.
void SampleStream::Data_stop() {
    DataCut = true;
    BTOn = false;
}

// Opens the gate only. BTOn stays false after a Data_stop until something else sets it, and values
// queued earlier are still there to be read.
void SampleStream::Data_Restart() {
    DataCut = false;
}

}  // namespace kzc::headset
