// The three protocols: each pools both channels' power in its band relative to the 1-45 Hz
// total, and asks the phase's adaptive threshold for a verdict. Calling a different protocol
// than the previous call starts a new phase with a fresh threshold.
#include <cmath>

#include "adaptive_threshold.h"
#include "tarvik.h"
#include "vesperdsp.h"

namespace kzc::tarvik {
namespace {

enum class Protocol { None, Alpha, Smr, LowBeta };

struct PhaseState {
    Protocol protocol = Protocol::None;
    AdaptiveThreshold threshold{TARVIK_TARGET_REWARD_RATE};
    double lastScore = 0.0;
};
thread_local PhaseState tState;

double power(const double* bands, int index) {
    return bands[index] * bands[index];
}

// Band power of both channels over their total power, in [0, 1] for band values from bandAbs.
double relativePower(const double* band1, const double* band2, int index) {
    if (band1 == nullptr || band2 == nullptr) return NAN;
    const double total = power(band1, VESPERDSP_BAND_TOTAL) + power(band2, VESPERDSP_BAND_TOTAL);
    if (!(total > 0.0)) return 0.0;
    return (power(band1, index) + power(band2, index)) / total;
}

int decideOrThrow(PhaseState& s, Protocol protocol, double measure) {
    if (s.protocol != protocol) {
        s.protocol = protocol;
        s.threshold.reset();
    }
    const Decision d = s.threshold.decide(measure);
    s.lastScore = d.score;
    return d.rewarded ? 1 : 0;
}

int decide(Protocol protocol, double measure) noexcept {
    PhaseState& s = tState;
    try {
        return decideOrThrow(s, protocol, measure);
    } catch (...) {
        // Nothing may unwind into a C caller: no reward, and getScore tells the failure.
        s.lastScore = NAN;
        return 0;
    }
}

}  // namespace
}  // namespace kzc::tarvik

using kzc::tarvik::Protocol;

extern "C" TARVIK_API int alpha2ch(double* band1, double* band2) noexcept {
    return kzc::tarvik::decide(Protocol::Alpha,
                               kzc::tarvik::relativePower(band1, band2, VESPERDSP_BAND_ALPHA));
}

extern "C" TARVIK_API int smr2ch(double* band1, double* band2) noexcept {
    return kzc::tarvik::decide(Protocol::Smr, kzc::tarvik::relativePower(band1, band2, VESPERDSP_BAND_SMR));
}

extern "C" TARVIK_API int betaLow2ch(double* band1, double* band2) noexcept {
    return kzc::tarvik::decide(Protocol::LowBeta,
                               kzc::tarvik::relativePower(band1, band2, VESPERDSP_BAND_LOW_BETA));
}

extern "C" TARVIK_API double getScore(void) noexcept {
    return kzc::tarvik::tState.lastScore;
}

extern "C" TARVIK_API const char* tarvikVersion(void) noexcept {
    return TARVIK_VERSION;
}
