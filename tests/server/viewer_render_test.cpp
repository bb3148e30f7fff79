// The result page in a real browser: headless Chromium renders it without console errors and
// leaves a screenshot for the documentation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Without white space: pdftotext breaks lines where the page does.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
    return out;
}

struct PageSection {
    std::string heading;
    std::string ending;  // the last few characters of its closing paragraph
};

// Each report section's heading and the end of its last paragraph, from the page's own HTML.
std::vector<PageSection> sectionsOf(const std::string& html) {
    std::vector<PageSection> sections;
    for (std::size_t at = html.find("<section"); at != std::string::npos;
         at = html.find("<section", at + 1)) {
        const std::size_t end = html.find("</section>", at);
        const std::size_t h2 = html.find("<h2>", at);
        if (end == std::string::npos || h2 == std::string::npos || h2 > end) continue;
        PageSection s;
        s.heading = html.substr(h2 + 4, html.find("</h2>", h2) - h2 - 4);
        // The section's text, tags dropped; its last 12 bytes, whole characters.
        std::string last;
        bool inTag = false;
        for (std::size_t i = at; i < end; ++i) {
            if (html[i] == '<') inTag = true;
            if (!inTag) last += html[i];
            if (html[i] == '>') inTag = false;
        }
        last = squeezed(last);
        std::size_t from = last.size() > 12 ? last.size() - 12 : 0;
        while (from > 0 && (static_cast<unsigned char>(last[from]) & 0xC0) == 0x80) --from;
        s.ending = last.substr(from);
        sections.push_back(s);
    }
    return sections;
}

// Printed as a browser prints it: A4 pages, each section whole on one page, and the centre and
// the report number on every page, but never the page's id.
TEST_F(ViewerRenderTest, PrintsOnA4WithEverySectionWholeAndTheCentreOnEveryPage) {
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
    if (!std::filesystem::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
    RecordOptions o;
    o.flatFrom = 50;
    o.flatTo = 70;
    Reply r = upload(token(), appUpload(recordFile(o)));
    ASSERT_EQ(r.status, 200);
    const std::string url = parsed(r)["viewer_url"];
    const std::string id = url.substr(url.rfind('/') + 1);
    Reply page = get(url);
    ASSERT_EQ(page.status, 200);
    const std::vector<PageSection> sections = sectionsOf(page.body);
    ASSERT_GE(sections.size(), 8u) << "the warning and seven sections";

    const auto pdf = dataDir / "report.pdf";
    std::string command = "/usr/bin/chromium --headless --disable-gpu ";
    if (geteuid() == 0) command += "--no-sandbox ";
    command +=
        "--disable-quic --no-first-run --disable-background-networking --disable-component-update "
        "--disable-sync --no-pdf-header-footer --user-data-dir=" +
        (dataDir / "chromium-print-profile").string() + " --print-to-pdf=" + pdf.string() + " '" + url +
        "' > " + (dataDir / "chromium-print.log").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(pdf));

    // The documentation's pictures are refreshed on request only.
    if (std::getenv("KZC_UPDATE_DOCS")) {
        const auto folder = std::filesystem::path(KZC_SOURCE_DIR) / "docs" / "screenshots";
        std::filesystem::create_directories(folder);
        EXPECT_EQ(std::system(("/usr/bin/pdftoppm -png -r 60 " + pdf.string() + " " +
                               (folder / "report-page").string())
                                  .c_str()),
                  0);
    }
    const std::string info = run("/usr/bin/pdfinfo " + pdf.string());
    int pages = 0;
    const std::size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    pages = std::atoi(info.c_str() + at + 6);
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    EXPECT_GE(pages, 3);
    EXPECT_LE(pages, 6);
    std::vector<std::string> texts;
    for (int p = 1; p <= pages; ++p)
        texts.push_back(squeezed(run("/usr/bin/pdftotext -layout -f " + std::to_string(p) + " -l " +
                                     std::to_string(p) + " " + pdf.string() + " -")));
    for (int p = 0; p < pages; ++p) {
        const std::string& t = texts[static_cast<std::size_t>(p)];
        EXPECT_NE(t.find("第一检测中心"), std::string::npos) << "page " << p + 1;
        EXPECT_NE(t.find("报告编号"), std::string::npos) << "page " << p + 1;
        EXPECT_EQ(t.find(id), std::string::npos) << "page " << p + 1 << " shows the page's id";
        EXPECT_EQ(t.find("viewer"), std::string::npos) << "page " << p + 1 << " shows the address";
    }
    for (const PageSection& s : sections) {
        int headingPage = -1, endingPage = -1;
        for (int p = 0; p < pages; ++p) {
            const std::string& t = texts[static_cast<std::size_t>(p)];
            if (headingPage < 0 && t.find(squeezed(s.heading)) != std::string::npos) headingPage = p;
            if (headingPage >= 0 && endingPage < 0 && t.find(s.ending) != std::string::npos) endingPage = p;
        }
        EXPECT_GE(headingPage, 0) << s.heading;
        EXPECT_EQ(headingPage, endingPage) << s.heading << " ends (" << s.ending << ") on another page";
    }
}

}  // namespace
}  // namespace kzc::server_test
