// CI's short run of every benchmark program (KZC_BENCH_SMOKE set): each benchmark runs once,
// with its shortest setting, to show that it still works; no figure of that run is read. The
// counts a benchmark fixes for itself go through these, so the short run can shrink them.
#pragma once

#include <cstdlib>

namespace kzc::bench {

inline bool smokeRun() {
    static const bool on = std::getenv("KZC_BENCH_SMOKE") != nullptr;
    return on;
}
inline int iterations(int n) {
    return smokeRun() ? 1 : n;
}
inline int repetitions(int n) {
    return smokeRun() ? 1 : n;
}
inline double minTime(double seconds) {
    return smokeRun() ? 0.001 : seconds;
}

}  // namespace kzc::bench
