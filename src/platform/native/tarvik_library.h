// The neurofeedback library, loaded at its first use; entry points bound once.
#pragma once

#include "platform/base/result.h"

namespace kzc::native {

class Tarvik {
  public:
    static constexpr const char* kFileName = "libtarvik.so";

    using DecisionFn = int (*)(double*, double*);
    using ScoreFn = double (*)();

    static Result<Tarvik*> get();

    // Each takes both channels' 14 band values; non-zero is a reward. getScore follows at once.
    int alpha2ch(double* band1, double* band2) const { return alpha_(band1, band2); }
    int smr2ch(double* band1, double* band2) const { return smr_(band1, band2); }
    int betaLow2ch(double* band1, double* band2) const { return betaLow_(band1, band2); }
    double getScore() const { return score_(); }

    Tarvik(DecisionFn alphaFn, DecisionFn smrFn, DecisionFn betaLowFn, ScoreFn scoreFn)
        : alpha_(alphaFn), smr_(smrFn), betaLow_(betaLowFn), score_(scoreFn) {}

  private:
    DecisionFn alpha_;
    DecisionFn smr_;
    DecisionFn betaLow_;
    ScoreFn score_;
};

}  // namespace kzc::native
