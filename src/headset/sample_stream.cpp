#include "headset/sample_stream.h"

#include <algorithm>
#include <cmath>

#include "platform/base/debug_log.h"
#include "platform/native/vesperdsp_library.h"

namespace kzc::headset {

// ---- DoubleQueue -------------------------------------------------------------------------------

DoubleQueue::DoubleQueue(std::size_t initialCapacity) {
    std::size_t capacity = 16;
    while (capacity < initialCapacity) capacity *= 2;
    data_.resize(capacity);
    mask_ = capacity - 1;
}

void DoubleQueue::grow() {
    std::vector<double> bigger(data_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) bigger[i] = data_[(head_ + i) & mask_];
    data_.swap(bigger);
    mask_ = data_.size() - 1;
    head_ = 0;
}

void DoubleQueue::push(double value) {
    if (count_ == data_.size()) grow();
    data_[(head_ + count_) & mask_] = value;
    ++count_;
}

void DoubleQueue::push(const double* values, std::size_t n) {
    while (count_ + n > data_.size()) grow();
    for (std::size_t i = 0; i < n; ++i) data_[(head_ + count_ + i) & mask_] = values[i];
    count_ += n;
}

void DoubleQueue::pop(double* out, std::size_t n) {
    n = std::min(n, count_);
    for (std::size_t i = 0; i < n; ++i) out[i] = data_[(head_ + i) & mask_];
    head_ = (head_ + n) & mask_;
    count_ -= n;
}

// ---- SignalFunctions ---------------------------------------------------------------------------

Result<SignalFunctions> SignalFunctions::fromLibrary() {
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

SampleStream::SampleStream(SignalFunctions functions) : functions_(functions), bound_(true) {}

bool SampleStream::bindFunctions() {
    if (bound_) return true;
    Result<SignalFunctions> functions = SignalFunctions::fromLibrary();
    if (!functions.ok()) {
        // The loader has logged the cause; say once what it means for the stream.
        if (!unboundLogged_) kzc::Debug::log("Sample stream stopped : " + functions.error());
        unboundLogged_ = true;
        signalFailure_ = functions.error();
        return false;
    }
    functions_ = *functions;
    bound_ = true;
    return true;
}

void SampleStream::OnDataReceived(const std::string& /*address*/, const std::string& /*characteristic*/,
                                  const std::vector<uint8_t>& bytes) {
    if (DataCut) return;
    std::lock_guard lock(lockObject);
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
    if (Ch1filteringData.size() < static_cast<std::size_t>(rawSize)) return;
    queueSpectra();
}

bool SampleStream::copyResult(const double* result, int n, double* into, const char* entry) {
    if (result) {
        std::copy_n(result, n, into);
        return true;
    }
    signalFailure_ = std::string("the signal library's ") + entry + " gave no result";
    kzc::Debug::log("Sample stream stopped : " + signalFailure_);
    return false;
}

void SampleStream::checkLoss(int id) {
    if (!beginLossCheck) {
        preId = id;
        beginLossCheck = true;
        return;
    }
    int gap = id - preId;
    preId = id;
    if (gap <= 0) gap += 25;  // the id counts modulo 25; a repeated id is a gap of 25
    if (gap != 1) {
        ++lossCheckCount;
        kzc::Debug::log("Loss Find : " + std::to_string(lossCheckCount));
    }
}

void SampleStream::decode(const std::vector<uint8_t>& bytes) {
    for (int k = 0; k < packetSize; ++k) {
        const std::size_t at = 1 + 3 * static_cast<std::size_t>(k);
        ch1_preData[k] = functions_.parsingData(bytes[at], bytes[at + 1], bytes[at + 2]);
    }
    for (int k = 0; k < packetSize; ++k) {
        const std::size_t at = 32 + 3 * static_cast<std::size_t>(k);
        ch2_preData[k] = functions_.parsingData(bytes[at], bytes[at + 1], bytes[at + 2]);
    }
}

namespace {

void shiftIn(std::array<double, SampleStream::rawSize>& window,
             const std::array<double, SampleStream::packetSize>& samples) {
    constexpr int kKeep = SampleStream::rawSize - SampleStream::packetSize;
    std::copy(window.begin() + SampleStream::packetSize, window.end(), window.begin());
    std::copy(samples.begin(), samples.end(), window.begin() + kKeep);
}

// Judged by the first value alone: out of range repeats the previous ten, NaN gives ten zeros.
void clean(std::array<double, SampleStream::packetSize>& f,
           const std::array<double, SampleStream::packetSize>& previous, const char* nanLine) {
    if (f[0] > 10000.0 || f[0] < -10000.0) {
        f = previous;
    } else if (std::isnan(f[0])) {
        kzc::Debug::log(nanLine);
        f.fill(0.0);
    }
}

}  // namespace

bool SampleStream::filterAndQueue() {
    shiftIn(Ch1DataArrayToFiltering, ch1_preData);
    shiftIn(Ch2DataArrayToFiltering, ch2_preData);

    // The library reuses its result storage, so copy channel 1 out before filtering channel 2.
    std::array<double, packetSize> f1;
    std::array<double, packetSize> f2;
    constexpr const char* kFilter = "notch60TripleLowpass50High1";
    if (!copyResult(functions_.notch60TripleLowpass50High1(Ch1DataArrayToFiltering.data()), packetSize,
                    f1.data(), kFilter) ||
        !copyResult(functions_.notch60TripleLowpass50High1(Ch2DataArrayToFiltering.data()), packetSize,
                    f2.data(), kFilter))
        return false;

    clean(f1, ch1_preFilteredData, "ch1 Is NaN ");
    clean(f2, ch2_preFilteredData, "ch2 Is NaN ");

    Ch1Buffer.push(f1.data(), packetSize);
    Ch2Buffer.push(f2.data(), packetSize);
    Ch1filteringData.push(f1.data(), packetSize);
    Ch2filteringData.push(f2.data(), packetSize);
    ch1_preFilteredData = f1;
    ch2_preFilteredData = f2;
    live.addSamples(f1.data(), f2.data(), packetSize);
    return true;
}

namespace {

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
    if (len < 0 || queue.size() < static_cast<std::size_t>(len)) return {0.0};
    std::vector<double> out(static_cast<std::size_t>(len));
    queue.pop(out.data(), out.size());
    return out;
}

int SampleStream::getCH1DataSize() {
    std::lock_guard lock(lockObject);
    return static_cast<int>(Ch1Buffer.size());
}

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

void SampleStream::Data_stop() {
    DataCut = true;
    BTOn = false;
}

void SampleStream::Data_Restart() {
    DataCut = false;
}

}  // namespace kzc::headset
