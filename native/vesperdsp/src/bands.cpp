// The 14 band values: RMS amplitude of each band's bins. A bin of sine amplitude A carries A^2/2
// of power, and the Hann window spreads a tone over 1.5 bins of noise bandwidth, so the band's
// power is the sum of A^2 over its bins divided by 3.
#include <cmath>

#include "vesperdsp.h"

namespace kzc::vesperdsp {
namespace {

struct Band {
    int firstBin;  // inclusive
    int endBin;    // exclusive
};

constexpr Band kBands[VESPERDSP_BAND_COUNT] = {
    {1, 4},   {4, 8},   {8, 13},  {13, 30}, {30, 45}, {8, 10}, {10, 13},
    {12, 15}, {15, 18}, {18, 21}, {21, 30}, {4, 6},   {6, 8},  {1, 45},
};

thread_local double tBandValues[VESPERDSP_BAND_COUNT];

}  // namespace
}  // namespace kzc::vesperdsp

extern "C" VESPERDSP_API double* bandAbs(double* dfft) noexcept {
    using namespace kzc::vesperdsp;
    double* out = tBandValues;
    for (int b = 0; b < VESPERDSP_BAND_COUNT; ++b) {
        double power = 0.0;
        if (dfft != nullptr) {
            for (int k = kBands[b].firstBin; k < kBands[b].endBin; ++k) power += dfft[k] * dfft[k];
        }
        out[b] = std::sqrt(power / 3.0);
    }
    return out;
}
