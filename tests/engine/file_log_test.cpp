// The debug log's file: bounded by rotation to one older file, whatever the run's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "engine_fixture.h"
#include "platform/base/debug_log.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes `lines` numbered lines through a file sink of `maxBytes` on `path`.
void writeLines(const fs::path& path, std::uintmax_t maxBytes, int lines) {
    auto sink = kzc::makeFileLogSink(path.string(), maxBytes);
    for (int i = 0; i < lines; ++i) sink->write(kzc::LogLevel::Info, "line " + std::to_string(i));
}

TEST(FileLogTest, RotatesPastItsSizeKeepingOneOlderFile) {
    const fs::path folder = kzc::testing::freshFolder("file-log");
    const fs::path log = folder / "kzc.log";
    constexpr std::uintmax_t kMax = 400;
    // Each line is "STAMP [info] line N\n", about 40 bytes: 300 lines pass the limit many times over.
    writeLines(log, kMax, 300);

    EXPECT_LE(fs::file_size(log), kMax);
    EXPECT_LE(fs::file_size(folder / "kzc.log.1"), kMax);
    EXPECT_GT(fs::file_size(folder / "kzc.log.1"), kMax - 45)
        << "rotated only when full (a line short at most)";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 2u) << "only the log and one older file";
    // The newest line is in the log; the older file ends where the log begins.
    const std::string current = readAll(log), older = readAll(folder / "kzc.log.1");
    EXPECT_NE(current.find("[info] line 299\n"), std::string::npos) << current;
    const auto firstNumber = std::stoi(current.substr(current.find("line ") + 5));
    EXPECT_NE(older.find("line " + std::to_string(firstNumber - 1) + "\n"), std::string::npos) << older;
}

TEST(FileLogTest, AnOversizedLogFromAnEarlierRunIsMovedAsideAtOpen) {
    const fs::path folder = kzc::testing::freshFolder("file-log-old");
    const fs::path log = folder / "kzc.log";
    std::ofstream(log) << std::string(500, 'x') << '\n';
    writeLines(log, 400, 1);
    const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[info\] line 0\n)");
    EXPECT_TRUE(std::regex_match(readAll(log), stamped)) << readAll(log);
    EXPECT_EQ(readAll(folder / "kzc.log.1").size(), 501u);

    // Below the limit, a new run appends.
    writeLines(log, 400, 1);
    const std::string both = readAll(log);
    ASSERT_EQ(both.size() % 2, 0u) << both;
    EXPECT_TRUE(std::regex_match(both.substr(both.size() / 2), stamped)) << both;
}

TEST(FileLogTest, EachLineStartsWithItsUtcTimeAndTheFileIsTheOwnersAlone) {
    using namespace std::chrono;
    const struct {
        sys_time<milliseconds> at;
        const char* text;
    } stamps[] = {
        {sys_days{2026y / 1 / 5} + 8h + 30min + 250ms, "2026-01-05T08:30:00.250Z"},
        {sys_days{1999y / 12 / 31} + 23h + 59min + 59s + 999ms, "1999-12-31T23:59:59.999Z"},
    };
    for (const auto& s : stamps) EXPECT_EQ(kzc::logTimestamp(s.at), s.text);

    const fs::path folder = kzc::testing::freshFolder("file-log-stamp");
    const fs::path log = folder / "kzc.log";
    const auto before = system_clock::now();
    {
        auto sink = kzc::makeFileLogSink(log.string());
        sink->write(kzc::LogLevel::Warning, "Headset dropped");
    }
    const std::string text = readAll(log);
    // The line's time lies within the write (to the minute).
    const std::string prefix = kzc::logTimestamp(before).substr(0, 16);
    EXPECT_EQ(text.substr(0, 16), prefix) << text;
    EXPECT_EQ(text.substr(24), " [warning] Headset dropped\n") << "message and level as they were";
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// An entry that holds line breaks (an HTML error page) is still one line of the log file.
TEST(FileLogTest, LineBreaksInsideAnEntryAreEscaped) {
    const fs::path folder = kzc::testing::freshFolder("file-log-breaks");
    const fs::path log = folder / "kzc.log";
    {
        auto sink = kzc::makeFileLogSink(log.string(), 4000);
        kzc::Debug::addSink(sink);
        kzc::Debug::log("<html>\r\n<body>502</body>\n</html>");
        kzc::Debug::log("after");
        kzc::Debug::removeSink(sink);
    }
    const std::string text = readAll(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("<html>\\r\\n<body>502</body>\\n</html>\n"), std::string::npos) << text;
}

}  // namespace
