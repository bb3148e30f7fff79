// Runs from a folder without the native libraries beside it.
#include <gtest/gtest.h>

#include "platform/base/debug_log.h"
#include "platform/native/native_library.h"
#include "platform/native/tarvik_library.h"
#include "platform/native/vesperdsp_library.h"

namespace {

using kzc::CaptureLog;
using kzc::native::NativeLibraries;

// Both libraries must fail before the folder is set, since a successful load beforehand would
// leave nothing to test.
TEST(MissingNativeLibrary, ReportedClearlyThenFoundInTheConfiguredFolder) {
    CaptureLog log;
    auto dsp = kzc::native::Vesperdsp::get();
    ASSERT_FALSE(dsp.ok());
    EXPECT_NE(dsp.error().find("libvesperdsp.so not found"), std::string::npos) << dsp.error();
    // A repeated request fails again without a second log line.
    EXPECT_FALSE(kzc::native::Vesperdsp::get().ok());
    EXPECT_FALSE(kzc::native::Tarvik::get().ok());
    EXPECT_EQ(log.countContaining("libvesperdsp.so not found"), 1);
    EXPECT_EQ(log.countContaining("libtarvik.so not found"), 1);

    // The earlier failure must not be final: after this call get() tries again in the new folder.
    NativeLibraries::setSearchFolder(KZC_BINARY_DIR "/bin");
    auto found = kzc::native::Vesperdsp::get();
    ASSERT_TRUE(found.ok()) << found.error();
    // A real call proves the binding works: two counts of about 0.02235 microvolts give about
    // 0.0447.
    EXPECT_DOUBLE_EQ((*found)->parsingData(0, 0, 2), 2 * 4.5e6 / (24.0 * 8388607.0));
    auto tarvik = kzc::native::Tarvik::get();
    ASSERT_TRUE(tarvik.ok()) << tarvik.error();
    EXPECT_EQ(log.countContaining("not found"), 2);
}

}  // namespace
