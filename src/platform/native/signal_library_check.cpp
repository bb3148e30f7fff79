/*
 * Tries both libraries even when the first fails, so one error, joined with "; ", covers both;
 * libraries that succeed stay bound for later use.
 */
#include "platform/native/signal_library_check.h"

#include "platform/native/tarvik_library.h"
#include "platform/native/vesperdsp_library.h"

namespace kzc::native {

Status checkSignalLibraries() {
    std::string problems;
    auto note = [&](const std::string& why) { problems += (problems.empty() ? "" : "; ") + why; };
    if (auto dsp = Vesperdsp::get(); !dsp.ok()) note(dsp.error());
    if (auto tarvik = Tarvik::get(); !tarvik.ok()) note(tarvik.error());
    if (problems.empty()) return Ok{};
    return fail(problems);
}

}  // namespace kzc::native
