// filter_response: writes the measured magnitude response of the loaded spectrum library's
// per-packet filter as CSV (frequency_hz,gain_db), one test tone per 0.25 Hz from 0 to 124.75 Hz.
// Usage: filter_response [out.csv]   (default: standard output)
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/native/vesperdsp_library.h"
#include "tone_response.h"

namespace {

// to_chars ignores the locale, so the decimal mark stays a point and cannot be mistaken for the
// comma between columns. A value too long for the buffer comes out as "nan".
std::string fixed(double v, int digits) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, digits);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: filter_response [OUTPUT.csv]\n"
        "Measures the gain of the signal library's band-pass filter (notch60TripleLowpass50High1: a\n"
        "241-tap linear-phase FIR, -6 dB at 1.5 and 47 Hz, 60 Hz mains in its stop band) from 0 to\n"
        "124.75 Hz in 0.25 Hz steps with pure tones, and writes\n"
        "frequency_hz,gain_db lines to OUTPUT.csv (written whole) or to standard output.\n"
        "-h or --help prints this text.\n";
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::cout << kUsage;
        return 0;
    }
    // A leading dash marks an option, so an output file named "-x.csv" has to be given as
    // "./-x.csv". Usage errors end with 2, later failures with 1.
    if (argc > 2 || (!first.empty() && first[0] == '-')) {
        if (!first.empty() && first[0] == '-')
            std::cerr << "filter_response: unknown option " << first << "\n";
        std::cerr << kUsage;
        return 2;
    }
    // Loaded only after the arguments are settled, so the help text and usage errors work without
    // the library.
    auto library = kzc::native::Vesperdsp::get();
    if (!library.ok()) {
        std::cerr << library.error() << "\n";
        return 1;
    }
    std::string csv = "frequency_hz,gain_db\n";
    // Counting quarters in an integer keeps each frequency exact: the last is 499 * 0.25 = 124.75,
    // which two decimals print without rounding.
    for (int quarter = 0; quarter < 500; ++quarter) {
        const double f = quarter * 0.25;
        const double gain = kzc::filter_response::toneGain((*library)->filterEntry(), f);
        csv += fixed(f, 2) + "," + fixed(kzc::filter_response::toDecibels(gain), 4) + "\n";
    }
    if (argc < 2) {
        std::cout << csv;
        return 0;
    }
    // Written whole: a temporary file beside the target, then renamed over it.
    const std::string target = argv[1];
    // Staying in the target's folder ("out.csv" gives "out.csv.tmp") keeps both names on one file
    // system, which rename needs.
    const std::string temporary = target + ".tmp";
    {
        // The stream lives only in this block, so its destructor closes the file before the rename
        // below.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << csv;
        if (!out) {
            std::cerr << "cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::cerr << "cannot rename " << temporary << " to " << target << "\n";
        return 1;
    }
    return 0;
}
