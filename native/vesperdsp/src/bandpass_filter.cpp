// The per-packet filter: ten outputs of the 241-tap FIR over the newest end of the window.
#include <cstddef>
#include <cstring>
#include <vector>

#include "fir_design.h"
#include "simd_clones.h"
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

// y[j] = sum over m of h[m] * x[j + m] (the coefficients are symmetric, so no reversal). Each
// output keeps a 4-wide accumulator over consecutive taps: one coefficient load serves all ten
// outputs, and ten independent sums keep the multiply-add units busy.
using Double4 = double __attribute__((vector_size(32)));

VESPERDSP_SIMD_CLONES
void firTenOutputs(const double* __restrict h, const double* __restrict x, double* __restrict y) {
    Double4 acc[kOutputs] = {};
    int m = 0;
    for (; m + 4 <= kTaps; m += 4) {
        Double4 hv;
        std::memcpy(&hv, h + m, sizeof hv);  // unaligned vector loads
        for (int j = 0; j < kOutputs; ++j) {
            Double4 xv;
            std::memcpy(&xv, x + j + m, sizeof xv);
            acc[j] += hv * xv;
        }
    }
    for (int j = 0; j < kOutputs; ++j) {
        double sum = (acc[j][0] + acc[j][1]) + (acc[j][2] + acc[j][3]);
        for (int t = m; t < kTaps; ++t) sum += h[t] * x[j + t];
        y[j] = sum;
    }
}

thread_local double tFiltered[kOutputs];

}  // namespace
}  // namespace kzc::vesperdsp

extern "C" VESPERDSP_API double* notch60TripleLowpass50High1(double* data) noexcept {
    using namespace kzc::vesperdsp;
    double* out = tFiltered;
    if (data == nullptr) {
        for (double& v : tFiltered) v = 0.0;
        return out;
    }
    try {
        firTenOutputs(coefficients().h, data + kFirstInput, out);
    } catch (...) {
        // Designing the filter on first use allocates; nothing may unwind into a C caller.
        return nullptr;
    }
    return out;
}
