// A record enciphered by our code must decipher with the openssl command line byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/crypto/aes_crypto.h"
#include "record_fixture.h"
#include "records/record_format.h"

namespace kzc::records {
namespace {
namespace fs = std::filesystem;

TEST(RecordCipherInterop, OpensslCommandLineDeciphersAWrittenRecord) {
    // A non-zero status means that the program cannot be run, so the test is skipped and not
    // failed.
    if (std::system("openssl version > /dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not installed";
    const std::string text = testing::SampleMeasurement().text();
    const fs::path folder = fs::temp_directory_path() / ("kzc_openssl_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ASSERT_TRUE(writeNewFileAtomically(folder / "r.kzi", crypto::AESCrypto::AESEncrypt128(text)).ok());

    // The command line takes the key as hex digits, high half of each byte first: a byte 0x3a
    // becomes "3a".
    std::string hexKey;
    for (unsigned char c : crypto::AESCrypto::KEY()) {
        static constexpr char digits[] = "0123456789abcdef";
        hexKey += digits[c >> 4];
        hexKey += digits[c & 15];
    }
    // Key and IV are the same bytes here. The options -a -A read the Base64 as one unbroken line.
    // A different IV would spoil just the first 16 bytes, which the full comparison below would
    // notice.
    const std::string command = "openssl enc -d -aes-128-cbc -a -A -K " + hexKey + " -iv " + hexKey +
                                " -in " + (folder / "r.kzi").string() + " -out " +
                                (folder / "r.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto plain = readWholeFile(folder / "r.txt", kRecordFileLimit);
    // The text is already in memory, so a mismatch below leaves no folder behind.
    fs::remove_all(folder);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->size(), text.size());
    // Compared as a bool so that a failure does not print megabytes of text.
    EXPECT_TRUE(*plain == text);
}

}  // namespace
}  // namespace kzc::records
