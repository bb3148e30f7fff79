// A spectrum library that works for a while and then gives no result from fft, as a library
// that runs out of memory or meets an inner fault would.
#include <array>

namespace {
std::array<double, 10> filtered{};
std::array<double, 125> bins{};
std::array<double, 14> bands{};
int spectra = 0;
constexpr int kWorkingSpectra = 60;  // both channels of the first 30 seconds
}  // namespace

extern "C" {
__attribute__((visibility("default"))) double parsingData(int, int, int) {
    return 0.0;
}
__attribute__((visibility("default"))) double* notch60TripleLowpass50High1(double*) {
    return filtered.data();
}
__attribute__((visibility("default"))) double* fft(double*) {
    return ++spectra > kWorkingSpectra ? nullptr : bins.data();
}
__attribute__((visibility("default"))) double* bandAbs(double*) {
    return bands.data();
}
}
