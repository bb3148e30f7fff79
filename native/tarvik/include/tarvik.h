/* tarvik: the three neurofeedback protocols over both channels' 14 band values (positions as
 * in vesperdsp.h). Each call makes one decision per second of EEG; getScore, called right
 * after it on the same thread, returns that decision's score. State is per calling thread.
 * No call throws. A decision that fails inside the library returns 0 (no reward) and the
 * getScore after it returns NaN: a caller checks the score before it trusts the decision. */
#ifndef TARVIK_H
#define TARVIK_H

#if defined(TARVIK_BUILDING)
#define TARVIK_API __attribute__((visibility("default")))
#else
#define TARVIK_API
#endif

/* Every entry point is noexcept to C++ callers: no exception leaves the library. */
#ifdef __cplusplus
#define TARVIK_NOEXCEPT noexcept
#else
#define TARVIK_NOEXCEPT
#endif

/* The library's version, "MAJOR.MINOR.PATCH"; the MAJOR number changes when an entry point does. */
#define TARVIK_VERSION "1.1.0"

/* The share of decisions a phase's adaptive threshold steers toward being rewarded. */
#define TARVIK_TARGET_REWARD_RATE 0.7
/* Decisions of the current phase the threshold is taken from (the newest ones). */
#define TARVIK_THRESHOLD_HISTORY 30
#define TARVIK_SCORE_MAX 10.0

#ifdef __cplusplus
extern "C" {
#endif

/* Rest: relative alpha power (8-13 Hz over 1-45 Hz, both channels pooled). Non-zero = reward. */
TARVIK_API int alpha2ch(double* band1, double* band2) TARVIK_NOEXCEPT;
/* Attention: relative SMR power (12-15 Hz over 1-45 Hz). */
TARVIK_API int smr2ch(double* band1, double* band2) TARVIK_NOEXCEPT;
/* Concentration: relative low-beta power (15-18 Hz over 1-45 Hz). */
TARVIK_API int betaLow2ch(double* band1, double* band2) TARVIK_NOEXCEPT;
/* Score of the decision just made, 0 to 10: 5 at the threshold, above 5 exactly when rewarded,
 * 10 at three times the threshold or more, 0 at a third of it or less (and without signal). */
TARVIK_API double getScore(void) TARVIK_NOEXCEPT;

/* The version this library was built as (TARVIK_VERSION), a static string. Optional for callers: the
 * four calls above are the whole interface, and a caller must not require this one. */
TARVIK_API const char* tarvikVersion(void) TARVIK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
