// The result page in a real browser: headless Chromium renders it without console errors and
// leaves a screenshot for the documentation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server_fixture.h"

namespace kzc::server_test {
namespace {

using ViewerRenderTest = ServerTest;

TEST_F(ViewerRenderTest, RendersInHeadlessChromiumWithoutConsoleErrors) {
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
    // Channel 2 lies flat for a while, so the page shows its quality warning too.
    RecordOptions o;
    o.flatFrom = 50;
    o.flatTo = 70;
    Reply r = upload(token(), appUpload(recordFile(o)));
    ASSERT_EQ(r.status, 200);
    const std::string url = parsed(r)["viewer_url"];

    const auto profile = dataDir / "chromium-profile";
    const auto shot = dataDir / "viewer.png";
    const auto log = dataDir / "chromium.log";
    std::string command = "/usr/bin/chromium --headless --disable-gpu ";
    if (geteuid() == 0) command += "--no-sandbox ";
    command +=
        "--disable-background-networking --disable-component-update --disable-sync --no-first-run "
        "--enable-logging=stderr --v=0 --user-data-dir=" +
        profile.string() + " --screenshot=" + shot.string() + " --window-size=1200,1800 '" + url + "' > " +
        log.string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::string line;
    std::istringstream lines(text.str());
    while (std::getline(lines, line)) {
        // Chromium writes page console messages as "CONSOLE(n)" lines; the page must give none.
        EXPECT_EQ(line.find("CONSOLE"), std::string::npos) << line;
        EXPECT_EQ(line.find("Refused to"), std::string::npos) << line;  // a blocked resource
        EXPECT_EQ(line.find("Uncaught"), std::string::npos) << line;
    }
    ASSERT_TRUE(std::filesystem::exists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 20000u);
    // The documentation's picture is refreshed on request only, so a test run leaves the source
    // tree as it was.
    if (std::getenv("KZC_UPDATE_DOCS")) {
        std::error_code ec;
        std::filesystem::copy_file(shot, std::filesystem::path(KZC_SOURCE_DIR) / "docs" / "viewer.png",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
}

}  // namespace
}  // namespace kzc::server_test
