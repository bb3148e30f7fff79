// Hot loops are compiled twice, for the baseline x86-64 and for AVX2 with FMA, and the loader
// picks the variant the processor supports.
#pragma once

#if defined(__x86_64__) && !defined(__clang__)
#define VESPERDSP_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VESPERDSP_SIMD_CLONES
#endif
