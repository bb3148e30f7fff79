// Binding of the two signal libraries' entry points.
#include "platform/native/entry_binding.h"
#include "platform/native/tarvik_library.h"
#include "platform/native/vesperdsp_library.h"

namespace kzc::native {

// The function-local static holds the one binding for the process, and BoundLibrary's mutex lets
// several threads call this. The lambda runs only while nothing is bound yet and stops at the
// first missing entry point, so a partly bound object is never kept.
Result<Vesperdsp*> Vesperdsp::get() {
    static BoundLibrary<Vesperdsp> library;
    return library.get(kFileName, [](const NativeLibrary& lib) -> Result<Vesperdsp> {
        auto parsing = bindEntry<ParsingDataFn>(lib, "parsingData");
        if (!parsing.ok()) return fail(parsing.error());
        auto filter = bindEntry<ArrayFn>(lib, "notch60TripleLowpass50High1");
        if (!filter.ok()) return fail(filter.error());
        auto spectrum = bindEntry<ArrayFn>(lib, "fft");
        if (!spectrum.ok()) return fail(spectrum.error());
        auto bands = bindEntry<ArrayFn>(lib, "bandAbs");
        if (!bands.ok()) return fail(bands.error());
        // filter, spectrum and bands share the type ArrayFn, so the compiler would not notice
        // swapped arguments; keep the constructor's order.
        return Vesperdsp(*parsing, *filter, *spectrum, *bands);
    });
}

// Binds in the same way as Vesperdsp::get(), with its own static, so one library failing doesn't
// affect the other.
Result<Tarvik*> Tarvik::get() {
    static BoundLibrary<Tarvik> library;
    return library.get(kFileName, [](const NativeLibrary& lib) -> Result<Tarvik> {
        auto alpha = bindEntry<DecisionFn>(lib, "alpha2ch");
        if (!alpha.ok()) return fail(alpha.error());
        auto smr = bindEntry<DecisionFn>(lib, "smr2ch");
        if (!smr.ok()) return fail(smr.error());
        auto betaLow = bindEntry<DecisionFn>(lib, "betaLow2ch");
        if (!betaLow.ok()) return fail(betaLow.error());
        auto score = bindEntry<ScoreFn>(lib, "getScore");
        if (!score.ok()) return fail(score.error());
        // The first three share DecisionFn, so their order matters here too.
        return Tarvik(*alpha, *smr, *betaLow, *score);
    });
}

}  // namespace kzc::native
