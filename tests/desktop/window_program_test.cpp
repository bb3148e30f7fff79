// The windowed `kzc` program as a person starts it on a display: it logs to kzc.log in its data
// folder, the same file a headless run writes, each line after its time, and leaves the
// terminal to its own messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <filesystem>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "../engine/engine_fixture.h"

namespace kzc::desktop::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WindowProgram, LogsToKzcLogInItsDataFolder) {
    const fs::path data = kzc::testing::freshFolder("window-program");
    const fs::path log = data / "kzc.log";
    const fs::path terminal = kzc::testing::freshFolder("window-program-terminal") + "/stderr";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int err = ::open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        const std::string folder = data.string();
        ::execl(KZC_WINDOW_BIN, KZC_WINDOW_BIN, "--service-url", "http://127.0.0.1:9/", "--data-dir",
                folder.c_str(), "--headset", "sim", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The login scene logs as it comes up.
    for (int i = 0; i < 300 && readAll(log).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string lines = readAll(log);
    EXPECT_FALSE(lines.empty()) << "nothing in " << log;
    std::istringstream each(lines);
    const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[(info|warning|error)\] .*)");
    for (std::string line; std::getline(each, line);) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    // The debug lines went to the log, not to the terminal.
    const std::string shown = readAll(terminal);
    for (const char* level : {"[info]", "[warning]", "[error]"})
        EXPECT_EQ(shown.find(level), std::string::npos) << shown;
}

}  // namespace
}  // namespace kzc::desktop::test
