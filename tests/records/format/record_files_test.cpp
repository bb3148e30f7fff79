/*
 * Checks the atomic writers, the record writer that picks its own file name and the whole-file
 * reader against a real folder under the system's temporary directory. The fixture gives each test
 * an empty folder and removes it afterwards. Results are judged from outside, by reading the
 * target back and by listing the folder, because a forgotten temporary file would show only in the
 * listing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "records/record_format.h"

namespace kzc::records {
namespace {
namespace fs = std::filesystem;

class RecordFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test programs running side by side out of each
        // other's folders.
        folder =
            fs::temp_directory_path() / ("kzc_record_files_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string content(const fs::path& p) {
        auto read = readWholeFile(p, kRecordFileLimit);
        // The marker text makes a failed read show up as a plain mismatch; dereferencing a failed
        // result is avoided.
        return read.ok() ? *read : "<unreadable>";
    }
    fs::path folder;
};

TEST_F(RecordFiles, WriteWholeReplacesAndLeavesNoTemporary) {
    const fs::path target = folder / "save.abcd";
    ASSERT_TRUE(writeFileAtomically(target, "first").ok());
    ASSERT_TRUE(writeFileAtomically(target, "second, longer").ok());
    EXPECT_EQ(content(target), "second, longer");
    EXPECT_EQ(entries(), std::vector<std::string>{"save.abcd"});
}

TEST_F(RecordFiles, WriteNewRefusesToOverwrite) {
    const fs::path target = folder / "A_3_2_N_202501010905.kzi";
    ASSERT_TRUE(writeNewFileAtomically(target, "measured").ok());
    auto again = writeNewFileAtomically(target, "other");
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find("exists"), std::string::npos) << again.error();
    EXPECT_EQ(content(target), "measured");
    EXPECT_EQ(entries(), std::vector<std::string>{"A_3_2_N_202501010905.kzi"});
}

TEST_F(RecordFiles, FailuresLeaveNothingBehind) {
    // The move into place fails: the target name is a folder that is not empty.
    fs::create_directories(folder / "taken.kzi" / "inside");
    EXPECT_FALSE(writeFileAtomically(folder / "taken.kzi", "x").ok());
    EXPECT_FALSE(writeNewFileAtomically(folder / "taken.kzi", "x").ok());
    // The listing does not descend, so "inside" is not in it; a temporary file left beside the
    // target would be.
    EXPECT_EQ(entries(), std::vector<std::string>{"taken.kzi"});
    // The folder is missing.
    EXPECT_FALSE(writeFileAtomically(folder / "missing" / "r.kzi", "x").ok());
    EXPECT_FALSE(writeNewFileAtomically(folder / "missing" / "r.kzi", "x").ok());
    // Also shows that neither writer created the missing folder on its own.
    EXPECT_EQ(entries(), std::vector<std::string>{"taken.kzi"});
}

// Both writers fail in a folder this user may not write to. Root may write anywhere, so under
// root the writes run in a child process that has become "nobody".
TEST_F(RecordFiles, ReadOnlyFolderLeavesNothingBehind) {
    const fs::path ro = folder / "ro";
    fs::create_directories(ro);
    // Everyone may list and enter the folder, but nobody may create an entry in it.
    fs::permissions(ro,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // The other user must be able to pass through the parent. Otherwise the writes would fail on
    // the way to "ro" and prove nothing about "ro" itself.
    fs::permissions(folder, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    // True only if all three writers fail; the first one that succeeds ends the chain with false.
    auto bothFail = [&] {
        return !writeNewFileAtomically(ro / "r.kzi", "x").ok() &&
               !writeFileAtomically(ro / "r.kzi", "x").ok() && !writeNewRecordFile(ro, "r", "x").ok();
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(bothFail());
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The group is changed first, because after setuid the process no longer has the right to
        // do it. The child leaves through _exit so that it neither runs the remaining tests nor
        // flushes buffers copied from the parent. Exit code 0 means that all writes failed, 1 that
        // one succeeded, 3 that the change of user failed.
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            ::_exit(bothFail() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status has a meaning only if the child ended normally and not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a write into the read-only folder did not fail";
    }
    EXPECT_TRUE(fs::is_empty(ro));
}

TEST_F(RecordFiles, UniqueRecordNames) {
    EXPECT_EQ(uniqueRecordPath(folder, "N_1"), folder / "N_1.kzi");
    EXPECT_EQ(uniqueRecordPath(folder, "N_1.kzi"), folder / "N_1.kzi");
    std::ofstream(folder / "N_1.kzi") << "a";
    // The first free name counts from 2, and the number goes before the extension.
    EXPECT_EQ(uniqueRecordPath(folder, "N_1.kzi"), folder / "N_1_2.kzi");
    std::ofstream(folder / "N_1_2.kzi") << "b";
    EXPECT_EQ(uniqueRecordPath(folder, "N_1"), folder / "N_1_3.kzi");

    // Still gets N_1_3, which shows that asking for a unique path above did not create the file.
    auto written = writeNewRecordFile(folder, "N_1.kzi", "c");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, folder / "N_1_3.kzi");
    EXPECT_EQ(content(folder / "N_1.kzi"), "a");
    EXPECT_EQ(content(*written), "c");
    EXPECT_FALSE(writeNewRecordFile(folder / "missing", "N_1.kzi", "d").ok());
}

TEST_F(RecordFiles, ReadWholeFileFailsForMissingFile) {
    EXPECT_FALSE(readWholeFile(folder / "none.kzi", kRecordFileLimit).ok());
}

}  // namespace
}  // namespace kzc::records
