// Feeds arbitrary notifications to the packet handler with the real signal library. The input is
// a sequence of records: one control byte (low 7 bits: notification length; top bit: toggle the
// gate first) followed by that many bytes; a length of 127 pulls one block through the getters.
// After every step both channels' queues must hold the same number of values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "headset/sample_stream.h"
#include "platform/base/debug_log.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkConsistent(kzc::headset::SampleStream& s) {
    require(s.Ch1Buffer.size() == s.Ch2Buffer.size());
    require(s.Ch1filteringData.size() == s.Ch2filteringData.size());
    require(s.Ch1FFTBuffer.size() == s.Ch2FFTBuffer.size());
    require(s.Ch1BandBuffer.size() == s.Ch2BandBuffer.size());
    require(s.Ch1filteringData.size() < 250);
    require(s.Ch1FFTBuffer.size() % 125 == 0 && s.Ch1BandBuffer.size() % 14 == 0);
    require(s.Ch1FFTBuffer.size() / 125 == s.Ch1BandBuffer.size() / 14);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kzc::Debug::setStderr(false);
        return true;
    }();
    (void)quiet;
    kzc::headset::SampleStream stream;
    stream.DataCut = false;
    std::size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        if ((control & 0x80) != 0) stream.DataCut = !stream.DataCut;
        const std::size_t length = control & 0x7F;
        if (length == 127) {
            if (stream.getCH1FFTSize() >= 125 && stream.getCH1DataSize() >= 250) {
                require(stream.getCh1RawData(250).size() == 250 && stream.getCh2RawData(250).size() == 250);
                require(stream.getCh1FFTData(125).size() == 125 && stream.getCh2FFTData(125).size() == 125);
                require(stream.getCh1BandData(14).size() == 14 && stream.getCh2BandData(14).size() == 14);
            }
        } else {
            const std::size_t take = length < size - at ? length : size - at;
            stream.OnDataReceived("", "", std::vector<uint8_t>(data + at, data + at + take));
            at += take;
        }
        checkConsistent(stream);
    }
    return 0;
}
