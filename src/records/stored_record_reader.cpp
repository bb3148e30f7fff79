#include "records/stored_record_reader.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/native/vesperdsp_library.h"
#include "records/record_format.h"
#include "shell/kzc_manager.h"

namespace kzc::records {

namespace {

constexpr const char* kBadFileText = "文件有问题";
constexpr int kRowPairs = 2 * kStoredSeconds;  // the A and B rows of seconds 0-139
constexpr int kSamplesPerRow = 250;
constexpr int kBinsPerSpectrum = 31;

// The stored rows of one channel, read whole before anything is copied into the buffers.
struct ChannelRows {
    std::vector<double> samples;   // 250 per row
    std::vector<double> spectrum;  // 31 per row
};

Status readStoredRows(std::string_view plain, const native::Vesperdsp& dsp,
                      std::array<ChannelRows, 2>& rows) {
    const std::vector<std::string_view> lines = splitLines(plain);
    if (lines.empty()) return fail("empty record");
    const int first = firstRowLineFor(lines[0]);
    const std::size_t needed = static_cast<std::size_t>(first + 2 * kRowPairs);
    if (lines.size() < needed)
        return fail("record holds " + std::to_string(lines.size()) + " lines, " + std::to_string(needed) +
                    " needed");
    std::array<double, kSamplesPerRow> block{};
    for (int pair = 0; pair < kRowPairs; ++pair) {
        const auto head = static_cast<std::size_t>(first + 2 * pair);
        ChannelRows& channel = rows[lines[head].starts_with("A") ? 0 : 1];
        if (Status parsed = parseSamplesLine(lines[head + 1], block); !parsed)
            return fail("line " + std::to_string(head + 1) + ": " + parsed.error());
        channel.samples.insert(channel.samples.end(), block.begin(), block.end());
        const double* bins = dsp.fft(block.data());
        if (!bins) return fail("no spectrum for line " + std::to_string(head + 1));
        channel.spectrum.insert(channel.spectrum.end(), bins, bins + kBinsPerSpectrum);
    }
    return Ok{};
}

void copyInto(const std::vector<double>& from, std::vector<double>& to) {
    std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
}

}  // namespace

bool loadStoredRecord(const std::string& line, shell::KZCManager* manager, StoredRecordBuffers into) {
    if (manager) {
        manager->ShowLabelManager();
        manager->ShowTimeLabelManager();
        manager->ShowFFT3DBox();
    }
    auto refuse = [manager](const std::string& reason) {
        kzc::Debug::log("Draw3DFFTGraph: " + reason);
        if (manager) manager->ShowErrorMsg(kBadFileText);
        return false;
    };

    kzc::Result<std::string> plain = crypto::AESCrypto::AESDecrypt128(line);
    if (!plain) return refuse("the record does not decipher: " + plain.error());
    kzc::Result<native::Vesperdsp*> dsp = native::Vesperdsp::get();
    if (!dsp) {
        kzc::Debug::log("Draw3DFFTGraph: no spectrum library: " + dsp.error());
        return false;
    }
    std::array<ChannelRows, 2> rows;
    if (Status read = readStoredRows(*plain, **dsp, rows); !read) return refuse(read.error());
    if (into.ch1.size() < rows[0].samples.size() || into.ch2.size() < rows[1].samples.size() ||
        into.ch1Spectra.size() < rows[0].spectrum.size() ||
        into.ch2Spectra.size() < rows[1].spectrum.size()) {
        kzc::Debug::log("Draw3DFFTGraph: the buffers are not made yet");
        return false;
    }

    // Everything was read: now the buffers change.
    copyInto(rows[0].samples, into.ch1);
    copyInto(rows[1].samples, into.ch2);
    copyInto(rows[0].spectrum, into.ch1Spectra);
    copyInto(rows[1].spectrum, into.ch2Spectra);
    return true;
}

}  // namespace kzc::records
