/* vesperdsp: sample decoding, band-pass filtering, amplitude spectrum and band values of the
 * two-channel EEG stream (250 samples per second). Array results point into storage owned by the
 * library, one set per calling thread; copy them out before the next call on that thread. */
#ifndef VESPERDSP_H
#define VESPERDSP_H

#if defined(VESPERDSP_BUILDING)
#define VESPERDSP_API __attribute__((visibility("default")))
#else
#define VESPERDSP_API
#endif

/* Every entry point is noexcept to C++ callers: no exception leaves the library. */
#ifdef __cplusplus
#define VESPERDSP_NOEXCEPT noexcept
#else
#define VESPERDSP_NOEXCEPT
#endif

/* The library's version, "MAJOR.MINOR.PATCH"; the MAJOR number changes when an entry point does. */
#define VESPERDSP_VERSION "1.1.0"

/* One count of the headband's 24-bit converter in microvolts (4.5 V reference, gain 24), as the app's
 * headset model (src/platform/headband/headset_model.h) gives it too; a test compares the two. The
 * simulated headband encodes microvolts with the inverse of this. */
#define VESPERDSP_MICROVOLTS_PER_COUNT (4.5e6 / (24.0 * 8388607.0))

#define VESPERDSP_SAMPLE_RATE 250
#define VESPERDSP_WINDOW_SIZE 250   /* filtering window and spectrum block, samples */
#define VESPERDSP_FILTER_OUTPUTS 10 /* filtered values returned per window */
#define VESPERDSP_FILTER_TAPS 241   /* linear-phase FIR length */
#define VESPERDSP_SPECTRUM_BINS 125 /* bin k is k Hz */
#define VESPERDSP_BAND_COUNT 14

/* Positions of the band values returned by bandAbs; each band is a half-open range of bins. */
enum VesperdspBand {
    VESPERDSP_BAND_DELTA = 0,       /* [1, 4)   */
    VESPERDSP_BAND_THETA = 1,       /* [4, 8)   */
    VESPERDSP_BAND_ALPHA = 2,       /* [8, 13)  */
    VESPERDSP_BAND_BETA = 3,        /* [13, 30) */
    VESPERDSP_BAND_GAMMA = 4,       /* [30, 45) */
    VESPERDSP_BAND_LOW_ALPHA = 5,   /* [8, 10)  */
    VESPERDSP_BAND_HIGH_ALPHA = 6,  /* [10, 13) */
    VESPERDSP_BAND_SMR = 7,         /* [12, 15) */
    VESPERDSP_BAND_LOW_BETA = 8,    /* [15, 18) */
    VESPERDSP_BAND_MID_BETA = 9,    /* [18, 21) */
    VESPERDSP_BAND_HIGH_BETA = 10,  /* [21, 30) */
    VESPERDSP_BAND_LOW_THETA = 11,  /* [4, 6)   */
    VESPERDSP_BAND_HIGH_THETA = 12, /* [6, 8)   */
    VESPERDSP_BAND_TOTAL = 13       /* [1, 45), the reference of relative measures */
};

#ifdef __cplusplus
extern "C" {
#endif

/* One 24-bit two's-complement sample (first byte most significant; each argument's low 8 bits
 * are used) in microvolts. */
VESPERDSP_API double parsingData(int first, int second, int third) VESPERDSP_NOEXCEPT;

/* data: a 250-sample window, oldest first. Returns 10 values: the band-pass filtered (3-40 Hz
 * pass band, DC and 60 Hz rejected) values at the window's 10 newest samples, oldest first.
 * Consecutive windows shifted by 10 give exactly one continuous filtering of the stream. */
VESPERDSP_API double* notch60TripleLowpass50High1(double* data) VESPERDSP_NOEXCEPT;

/* No call throws. The three array calls return NULL when the library cannot compute (no memory
 * for its tables, no FFT plan); the result pointers are the library's, per thread. */

/* raw: 250 samples. Returns 125 bins, bin k = k Hz: the Hann-windowed amplitude spectrum in
 * microvolts; a sine of amplitude A at an integer frequency k reads A at bin k. */
VESPERDSP_API double* fft(double* raw) VESPERDSP_NOEXCEPT;

/* dfft: a 125-bin spectrum from fft. Returns the 14 band values (see the enum above): each the
 * RMS amplitude in microvolts of the band, corrected for the Hann window's noise bandwidth. */
VESPERDSP_API double* bandAbs(double* dfft) VESPERDSP_NOEXCEPT;

/* The version this library was built as (VESPERDSP_VERSION), a static string. Optional for callers:
 * the four calls above are the whole interface, and a caller must not require this one. */
VESPERDSP_API const char* vesperdspVersion(void) VESPERDSP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
