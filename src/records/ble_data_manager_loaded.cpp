// BLEDataManager's stored-record display: the spectra of a record's 140-second background phase
// drawn as one surface, and taking that display down again.
#include <algorithm>
#include <array>
#include <vector>

#include "display/grid_manager.h"
#include "display/surface_chart.h"
#include "display/time_grid.h"
#include "measurement/ble_data_manager.h"
#include "platform/base/debug_log.h"
#include "platform/crypto/aes_crypto.h"
#include "platform/native/vesperdsp_library.h"
#include "records/record_format.h"
#include "shell/kzc_manager.h"

namespace kzc::measurement {

namespace {

constexpr const char* kBadFileText = "文件有问题";
constexpr int kStoredSeconds = 140;
// Each row is a head line followed by a samples line, so the 280 rows take 560 lines.
constexpr int kRowPairs = 2 * kStoredSeconds;  // the A and B rows of seconds 0-139
constexpr int kStoredViewWidth = 3600;

// The stored rows of one channel, read whole before anything is copied into the buffers.
struct ChannelRows {
    std::vector<double> samples;   // 250 per row
    std::vector<double> spectrum;  // 31 per row
};

// Walks the rows in file order and gathers samples and spectra into local storage, stopping at the
// first row that fails. Since `rows` may then be partly filled, the caller must use it only on
// success.
Status readStoredRows(std::string_view plain, const native::Vesperdsp& dsp,
                      std::array<ChannelRows, 2>& rows) {
    const std::vector<std::string_view> lines = records::splitLines(plain);
    if (lines.empty()) return fail("empty record");
    const int first = records::firstRowLineFor(lines[0]);
    // Checked once here, so that the loop can index both lines of each row without further tests.
    // Lines beyond the needed count are ignored.
    const std::size_t needed = static_cast<std::size_t>(first + 2 * kRowPairs);
    if (lines.size() < needed)
        return fail("record holds " + std::to_string(lines.size()) + " lines, " + std::to_string(needed) +
                    " needed");
    std::array<double, BLEDataManager::samplingRate> block{};
    for (int pair = 0; pair < kRowPairs; ++pair) {
        const auto head = static_cast<std::size_t>(first + 2 * pair);
        // The head line alone decides the channel, so A and B rows need not alternate. With 140
        // rows each, a channel ends with 35000 samples and 4340 spectrum values.
        ChannelRows& channel = rows[lines[head].starts_with("A") ? 0 : 1];
        if (Status parsed = records::parseSamplesLine(lines[head + 1], block); !parsed)
            return fail("line " + std::to_string(head + 1) + ": " + parsed.error());
        channel.samples.insert(channel.samples.end(), block.begin(), block.end());
        const double* bins = dsp.fft(block.data());
        if (!bins) return fail("no spectrum for line " + std::to_string(head + 1));
        channel.spectrum.insert(channel.spectrum.end(), bins, bins + BLEDataManager::FFT3DHzSize);
    }
    return Ok{};
}

void copyInto(const std::vector<double>& from, std::vector<double>& to) {
    // Copies no more than the shorter side holds. A target longer than the source keeps its old
    // values past the copied part.
    std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
}

}  // namespace

// Deciphers the record, reads all its rows into local storage, checks that the buffers can hold
// them, and only then overwrites the buffers and draws. A failure on the way therefore leaves the
// buffers as they were, though the labels and the box shown at the start remain.
void BLEDataManager::Draw3DFFTGraph(const std::string& line) {
    shell::KZCManager* manager = BM.get();
    if (manager) {
        manager->ShowLabelManager();
        manager->ShowTimeLabelManager();
        manager->ShowFFT3DBox();
    }
    // For faults of the record itself: the reason goes to the log and the user sees only the
    // general message. The missing library and the unready buffers below are logged without a
    // message, since the file is not to blame.
    auto refuse = [manager](const std::string& reason) {
        kzc::Debug::log("Draw3DFFTGraph: " + reason);
        if (manager) manager->ShowErrorMsg(kBadFileText);
    };

    kzc::Result<std::string> plain = crypto::AESCrypto::AESDecrypt128(line);
    if (!plain) return refuse("the record does not decipher: " + plain.error());
    kzc::Result<native::Vesperdsp*> dsp = native::Vesperdsp::get();
    if (!dsp) {
        kzc::Debug::log("Draw3DFFTGraph: no spectrum library: " + dsp.error());
        return;
    }
    std::array<ChannelRows, 2> rows;
    if (Status read = readStoredRows(*plain, **dsp, rows); !read) return refuse(read.error());
    // Without this check copyInto would silently cut the record short to fit a smaller buffer.
    if (ch1Array.size() < rows[0].samples.size() || ch2Array.size() < rows[1].samples.size() ||
        ch1_3DFFTArray.size() < rows[0].spectrum.size() || ch2_3DFFTArray.size() < rows[1].spectrum.size()) {
        kzc::Debug::log("Draw3DFFTGraph: the buffers are not made yet");
        return;
    }

    // Everything was read: now the buffers and the window change, and the surface is drawn.
    FFT3DViewPortLeft = kStoredSeconds * FFT3DHzSize;  // 4340
    copyInto(rows[0].samples, ch1Array);
    copyInto(rows[1].samples, ch2Array);
    copyInto(rows[0].spectrum, ch1_3DFFTArray);
    copyInto(rows[1].spectrum, ch2_3DFFTArray);
    // Comes last, after the window position and all four buffers hold the stored record.
    draw3DFFT140Chart();
}

void BLEDataManager::CloseLoaded3DFFTGraph() {
    // The chart is reset even when there is no manager; only the window's own settings depend on
    // one.
    resetChartDisplay(kStoredViewWidth);
    if (shell::KZCManager* manager = BM.get()) {
        manager->View50SecondSetting();
        manager->HideFFTBlankTitlebar();
    }
}

}  // namespace kzc::measurement
