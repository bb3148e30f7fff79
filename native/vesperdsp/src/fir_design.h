// Window-method design of the linear-phase band-pass FIR: a wide low-pass minus a narrow
// low-pass, each a Kaiser-windowed sinc normalised to unit DC gain, so the difference has an
// exact zero at DC.
#pragma once

#include <array>
#include <vector>

namespace kzc::vesperdsp {

struct BandpassDesign {
    int taps = 241;
    double sampleRateHz = 250.0;
    double highCutoffHz = 47.0;  // wide low-pass: keeps 3-40 Hz, gone by 56 Hz
    double highBeta = 8.0;       // Kaiser beta of the wide low-pass (about 80 dB side lobes)
    double lowCutoffHz = 1.5;    // narrow low-pass taken away: the high-pass edge
    double lowBeta = 5.0;        // Kaiser beta of the narrow low-pass
};

// Zeroth-order modified Bessel function of the first kind (power series).
double besselI0(double x);

// Kaiser-windowed sinc low-pass of `taps` (odd) coefficients with unit DC gain.
std::vector<double> kaiserLowpass(int taps, double cutoffHz, double sampleRateHz, double beta);

// The band-pass coefficients; symmetric, so the filter has a delay of (taps - 1) / 2 samples.
std::vector<double> designBandpass(const BandpassDesign& design = {});

}  // namespace kzc::vesperdsp
