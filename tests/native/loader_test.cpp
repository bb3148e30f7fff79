/*
 * Checks how native libraries are found, opened and bound, using the real signal libraries beside
 * the test program and one name that does not exist. The loader keeps static state: its search
 * folder, the libraries it has opened and the failures it has already reported. The tests
 * therefore count log lines and compare pointers across repeated calls.
 */
#include <gtest/gtest.h>

#include "platform/base/debug_log.h"
#include "platform/native/native_library.h"
#include "platform/native/vesperdsp_library.h"
#include "tarvik.h"
#include "vesperdsp.h"

namespace {

using kzc::CaptureLog;
using kzc::native::NativeLibraries;

TEST(NativeLoader, MissingLibraryIsOneLogLineAndAClearErrorUntilTheFolderChanges) {
    CaptureLog log;
    auto first = NativeLibraries::load("libkzc_not_built.so");
    ASSERT_FALSE(first.ok());
    EXPECT_NE(first.error().find("libkzc_not_built.so not found"), std::string::npos) << first.error();
    EXPECT_NE(first.error().find(NativeLibraries::executableFolder()), std::string::npos) << first.error();
    EXPECT_EQ(log.countContaining("libkzc_not_built.so not found"), 1);

    // The second attempt still returns an error to its caller; only the log line is held back.
    EXPECT_FALSE(NativeLibraries::load("libkzc_not_built.so").ok());
    EXPECT_EQ(log.countContaining("libkzc_not_built.so"), 1) << "a known failure is not logged again";

    // Changing the folder discards the remembered failure, so the next load searches again and
    // logs a second line, bringing the count from 1 to 2.
    NativeLibraries::setSearchFolder("/nonexistent/kzc");
    auto again = NativeLibraries::load("libkzc_not_built.so");
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find("/nonexistent/kzc/libkzc_not_built.so"), std::string::npos) << again.error();
    EXPECT_EQ(log.countContaining("libkzc_not_built.so not found"), 2);
    // The folder is shared by the whole process, so it is changed back for the tests that follow.
    NativeLibraries::setSearchFolder("");
}

TEST(NativeLoader, LibraryBesideTheExecutableIsOpenedOnceAndMissingEntryPointsAreReported) {
    auto library = NativeLibraries::load("libvesperdsp.so");
    ASSERT_TRUE(library.ok()) << library.error();
    EXPECT_EQ((*library)->path(), NativeLibraries::executableFolder() + "/libvesperdsp.so");
    // Equal pointers show that the second load returned the library already open.
    EXPECT_EQ(NativeLibraries::load("libvesperdsp.so").value(), *library);

    CaptureLog log;
    auto missing = (*library)->symbol("notch50");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("has no entry point notch50"), std::string::npos) << missing.error();
    EXPECT_EQ(log.countContaining("no entry point notch50"), 1);
    // A failed lookup leaves the library usable for other entry points.
    EXPECT_TRUE((*library)->symbol("fft").ok());
}

TEST(NativeLoader, BoundLibraryIsTheSameObjectOnEveryCall) {
    auto a = kzc::native::Vesperdsp::get();
    auto b = kzc::native::Vesperdsp::get();
    ASSERT_TRUE(a.ok() && b.ok());
    // Compares the bound objects' addresses, so a fresh binding on each call would fail.
    EXPECT_EQ(*a, *b);
}

// The version calls are there for a person or a tool that asks; the app binds only the eight documented
// calls, so a library without them still loads.
TEST(NativeLoader, EachLibraryNamesTheVersionItsHeaderGives) {
    struct Case {
        const char* library;
        const char* call;
        const char* version;
    };
    for (Case c : {Case{"libvesperdsp.so", "vesperdspVersion", VESPERDSP_VERSION},
                   Case{"libtarvik.so", "tarvikVersion", TARVIK_VERSION}}) {
        auto library = NativeLibraries::load(c.library);
        ASSERT_TRUE(library.ok()) << library.error();
        auto call = (*library)->symbol(c.call);
        ASSERT_TRUE(call.ok()) << call.error();
        // The symbol is an untyped address, so this cast must match the exported signature
        // exactly; the compiler cannot check it.
        auto version = reinterpret_cast<const char* (*)()>(call.value());
        // The expected text was fixed when the test was compiled, so a library built from a header
        // with another version shows up here.
        EXPECT_STREQ(version(), c.version) << c.library;
    }
}

}  // namespace
