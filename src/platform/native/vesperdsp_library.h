// The spectrum library, loaded at its first use. The entry points are bound once; calls go
// straight through the kept function pointers.
#pragma once

#include "platform/base/result.h"

namespace kzc::native {

class Vesperdsp {
  public:
    static constexpr const char* kFileName = "libvesperdsp.so";

    using ParsingDataFn = double (*)(int, int, int);
    using ArrayFn = double* (*)(double*);

    // The bound library, or why it cannot be used (logged once).
    static Result<Vesperdsp*> get();

    double parsingData(int first, int second, int third) const { return parsingData_(first, second, third); }
    // 250-sample window, oldest first -> 10 filtered values (library-owned, per thread).
    const double* notch60TripleLowpass50High1(double* data) const { return filter_(data); }
    // 250 samples -> 125 bins.
    const double* fft(double* raw) const { return fft_(raw); }
    // 125 bins -> 14 band values.
    const double* bandAbs(double* dfft) const { return bandAbs_(dfft); }

    ParsingDataFn parsingDataEntry() const { return parsingData_; }
    ArrayFn filterEntry() const { return filter_; }
    ArrayFn fftEntry() const { return fft_; }
    ArrayFn bandAbsEntry() const { return bandAbs_; }

    Vesperdsp(ParsingDataFn decodeFn, ArrayFn filterFn, ArrayFn spectrumFn, ArrayFn bandsFn)
        : parsingData_(decodeFn), filter_(filterFn), fft_(spectrumFn), bandAbs_(bandsFn) {}

  private:
    ParsingDataFn parsingData_;
    ArrayFn filter_;
    ArrayFn fft_;
    ArrayFn bandAbs_;
};

}  // namespace kzc::native
