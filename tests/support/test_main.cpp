// The main of every GoogleTest program of ours: the tests run inside a private temporary folder
// that is gone when the program ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "private_temp_root.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    int result = 0;
    {
        const kzc::test_support::PrivateTempRoot temp(argv[0]);
        result = RUN_ALL_TESTS();
    }
    return result;
}
