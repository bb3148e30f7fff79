// The per-packet filter: ten outputs of the 241-tap FIR over the newest end of the window.
#include <cstddef>
#include <vector>

#include "fir_design.h"
#include "vesperdsp.h"

namespace kzc::vesperdsp {
namespace {

constexpr int kTaps = VESPERDSP_FILTER_TAPS;
constexpr int kOutputs = VESPERDSP_FILTER_OUTPUTS;
constexpr int kWindow = VESPERDSP_WINDOW_SIZE;
// Output j sits at window index kWindow - kOutputs + j and needs the kTaps - 1 samples before it.
constexpr int kFirstInput = kWindow - kOutputs - (kTaps - 1);
static_assert(kFirstInput >= 0, "the window must hold the history of all ten outputs");

struct Coefficients {
    alignas(64) double h[kTaps];
};

const Coefficients& coefficients() {
    static const Coefficients c = [] {
        Coefficients made{};
        const std::vector<double> h = designBandpass();
        for (int i = 0; i < kTaps; ++i) made.h[i] = h[static_cast<std::size_t>(i)];
        return made;
    }();
    return c;
}

#if defined(__x86_64__) && !defined(__clang__)
#define VESPERDSP_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VESPERDSP_SIMD_CLONES
#endif

// y[j] = sum over m of h[m] * x[j + m] (the coefficients are symmetric, so no reversal). Four
// independent accumulator sets keep the vector units busy instead of waiting on one sum.
VESPERDSP_SIMD_CLONES
void firTenOutputs(const double* __restrict h, const double* __restrict x, double* __restrict y) {
    double a0[kOutputs] = {};
    double a1[kOutputs] = {};
    double a2[kOutputs] = {};
    double a3[kOutputs] = {};
    int m = 0;
    for (; m + 4 <= kTaps; m += 4) {
        const double h0 = h[m], h1 = h[m + 1], h2 = h[m + 2], h3 = h[m + 3];
        for (int j = 0; j < kOutputs; ++j) {
            a0[j] += h0 * x[m + j];
            a1[j] += h1 * x[m + 1 + j];
            a2[j] += h2 * x[m + 2 + j];
            a3[j] += h3 * x[m + 3 + j];
        }
    }
    for (; m < kTaps; ++m) {
        for (int j = 0; j < kOutputs; ++j) a0[j] += h[m] * x[m + j];
    }
    for (int j = 0; j < kOutputs; ++j) y[j] = (a0[j] + a1[j]) + (a2[j] + a3[j]);
}

thread_local double tFiltered[kOutputs];

}  // namespace
}  // namespace kzc::vesperdsp

extern "C" VESPERDSP_API double* notch60TripleLowpass50High1(double* data) {
    using namespace kzc::vesperdsp;
    double* out = tFiltered;
    if (data == nullptr) {
        for (double& v : tFiltered) v = 0.0;
        return out;
    }
    firTenOutputs(coefficients().h, data + kFirstInput, out);
    return out;
}
