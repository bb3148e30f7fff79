/*
 * Checks how the saved login file is written, read back and rejected. Save writes one enciphered
 * line under the current key and Load reverses it, giving none when the file is missing or
 * unusable. The key is shared state of EmailSave, so a test that changes it must put the default
 * back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/crypto/login_cipher.h"
#include "service/email_save.h"
#include "service_fixture.h"

using namespace kzc;
using namespace kzc::service_test;
using service::EmailSave;
using service::SaveData;

namespace {

using EmailSaveTest = ServiceTest;

// Equal bytes on a second save are possible because ECB uses no random start value: the same text
// and key give the same output.
TEST_F(EmailSaveTest, RoundTripsNonAsciiAndWritesTheSameBytesForTheSameRecord) {
    const SaveData data("김철수.王@例え.jp", false);
    ASSERT_TRUE(EmailSave::Save(data));
    const std::string first = readFile(EmailSave::GetPath());
    ASSERT_TRUE(EmailSave::Save(data));
    EXPECT_EQ(readFile(EmailSave::GetPath()), first);

    // Outside in: one line of Base64, AES-128-ECB under the key's first 16 bytes, compact JSON.
    EXPECT_EQ(first.find('\n'), std::string::npos);
    auto plain = crypto::ecbDecryptBase64(first, crypto::kDefaultLoginKey);
    ASSERT_TRUE(plain);
    // Fixes the field order, the lack of spaces and the unescaped UTF-8, so any change to the file
    // format shows here.
    EXPECT_EQ(plain.value(), R"({"ID":"김철수.王@例え.jp","IsIdSave":false})");

    auto loaded = EmailSave::Load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->ID, data.ID);
    EXPECT_FALSE(loaded->IsIdSave);
}

TEST_F(EmailSaveTest, NoFileLogsTheMessageOnceAndGivesNone) {
    EXPECT_FALSE(EmailSave::Load());
    EXPECT_EQ(log.count("세이브 파일이 존재하지 않음."), 1);
}

// In each case the first Load moves the file to ".bad" with its bytes unchanged and logs that
// once. The second Load then finds no file and logs the ordinary missing-file message.
TEST_F(EmailSaveTest, AFileThatDoesNotDecipherOrParseIsKeptAsideAndTreatedAsMissing) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Deciphers and parses well, but ID is a number where a string belongs, so the failure comes
    // at the last stage.
    const std::string notTheRecord =
        crypto::ecbEncryptBase64(R"({"ID":5})", crypto::kDefaultLoginKey).value();
    const std::string otherKey =
        crypto::ecbEncryptBase64(R"({"ID":"a","IsIdSave":true})", "0123456789abcdefXYZ").value();
    for (const Case& c :
         {Case{"not Base64", "%%%"}, Case{"another key", otherKey}, Case{"not the record", notTheRecord}}) {
        SCOPED_TRACE(c.name);
        // Removes the copy left by the case before, so the later comparison sees this case's file.
        std::filesystem::remove(EmailSave::GetPath() + ".bad");
        log.clear();
        writeFile(EmailSave::GetPath(), c.bytes);

        EXPECT_FALSE(EmailSave::Load());
        EXPECT_EQ(log.countContaining("Saved login file"), 1);
        EXPECT_FALSE(std::filesystem::exists(EmailSave::GetPath()));
        EXPECT_EQ(readFile(EmailSave::GetPath() + ".bad"), c.bytes);

        EXPECT_FALSE(EmailSave::Load());
        EXPECT_EQ(log.count("세이브 파일이 존재하지 않음."), 1);
    }
}

// 15 bytes is one short of the 16 the cipher needs, so setKey refuses and the former key stays.
// The 21-byte key is accepted, and its first 16 bytes alone decipher the file.
TEST_F(EmailSaveTest, RefusesAKeyThatCannotFormTheCipherKey) {
    EXPECT_FALSE(EmailSave::setKey("short15bytesxyz"));
    EXPECT_EQ(EmailSave::key(), crypto::kDefaultLoginKey);
    ASSERT_TRUE(EmailSave::setKey("ABCDEFGHIJKLMNOPextra"));
    ASSERT_TRUE(EmailSave::Save(SaveData("a@b.c", true)));
    EXPECT_TRUE(crypto::ecbDecryptBase64(readFile(EmailSave::GetPath()), "ABCDEFGHIJKLMNOP"));
    ASSERT_TRUE(EmailSave::setKey(std::string(crypto::kDefaultLoginKey)));
}

}  // namespace
