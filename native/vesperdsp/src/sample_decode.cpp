/*
 * Turns three bytes, high byte first, into microvolts, and hands out the library's version string.
 */
#include "vesperdsp.h"

extern "C" VESPERDSP_API double parsingData(int first, int second, int third) noexcept {
    // Assemble the 24-bit word, then sign-extend from bit 23.
    const int word = ((first & 0xFF) << 16) | ((second & 0xFF) << 8) | (third & 0xFF);
    // FF FF FF gives 16777215 - 16777216 = -1.
    const int value = (word & 0x800000) != 0 ? word - 0x1000000 : word;
    return static_cast<double>(value) * VESPERDSP_MICROVOLTS_PER_COUNT;
}

extern "C" VESPERDSP_API const char* vesperdspVersion(void) noexcept {
    return VESPERDSP_VERSION;
}
