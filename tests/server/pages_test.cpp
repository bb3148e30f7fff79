#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/crypto/aes_crypto.h"
#include "server_fixture.h"

namespace kzc::server_test {
namespace {

using PagesTest = ServerTest;

// Keeps the name=value pair before the first ";", which is what a Cookie header sends back.
// Without a ";" find gives npos and the whole value is returned.
std::string cookieOf(const Reply& r) {
    std::string c = r.header("Set-Cookie");
    return c.substr(0, c.find(';'));
}

TEST_F(PagesTest, HomeAndSignInFormNeedNoSession) {
    Reply home = get(base);
    EXPECT_EQ(home.status, 200);
    EXPECT_NE(home.header("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(home.body.find("href=\"/list\""), std::string::npos);
    Reply list = get(base + "list");
    // Without a session the list address answers 200 with the sign-in form instead of an error.
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("name=\"member_email\""), std::string::npos);
    EXPECT_NE(list.body.find("type=\"password\""), std::string::npos);
    EXPECT_NE(list.header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
}

TEST_F(PagesTest, SignInListsTheCentresAnalysesNewestFirstAndSignsOut) {
    addAccount("colleague@center.cn", "pw pw pw", 3);         // same centre
    addAccount("elsewhere@other.cn", "pw pw pw", 3, "C-99");  // another centre
    // Logs in afresh for each upload and returns the viewer address. Accounts other than kEmail
    // must be created with the one shared password used here.
    auto uploadAs = [&](const std::string& email, const std::string& name) {
        std::string t = parsed(login(email, email == kEmail ? kPassword : "pw pw pw"))["api_token"];
        return parsed(upload(t, appUpload(recordFile(), name)))["viewer_url"].get<std::string>();
    };
    const std::string first = uploadAs(kEmail, "一中|3|2|7|甲");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // distinct creation seconds
    const std::string second = uploadAs("colleague@center.cn", "一中|3|2|8|乙");
    uploadAs("elsewhere@other.cn", "二中|1|1|1|丙");

    // The same mistake that gives JSON at "member" gives a page here, with the message in its text
    // and no cookie set.
    Reply wrong = post(base + "list", "mode=login&member_email=operator%40center.cn&member_pass=nope",
                       "application/x-www-form-urlencoded");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("账号或密码错误"), std::string::npos);
    EXPECT_TRUE(wrong.header("Set-Cookie").empty());

    Reply signIn = post(base + "list", loginForm(kEmail, kPassword), "application/x-www-form-urlencoded");
    // 303 makes the browser fetch /list with GET, so reloading the page does not send the password
    // again.
    EXPECT_EQ(signIn.status, 303);
    EXPECT_EQ(signIn.header("Location"), "/list");
    const std::string setCookie = signIn.header("Set-Cookie");
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(setCookie.find("Path=/"), std::string::npos);

    Reply list = get(base + "list", {"Cookie: " + cookieOf(signIn)});
    ASSERT_EQ(list.status, 200);
    // The analysis id is whatever follows the last slash of the viewer address.
    const auto idOf = [](const std::string& url) { return url.substr(url.rfind('/') + 1); };
    const std::size_t newer = list.body.find(idOf(second)), older = list.body.find(idOf(first));
    // Both ids must be found before their positions are compared. npos is the largest value, so a
    // missing older entry would otherwise pass as coming later.
    ASSERT_NE(newer, std::string::npos);
    ASSERT_NE(older, std::string::npos);
    EXPECT_LT(newer, older);
    EXPECT_EQ(list.body.find("丙"), std::string::npos) << "another centre's analysis";

    Reply out = post(base + "list", "mode=logout", "application/x-www-form-urlencoded",
                     {"Cookie: " + cookieOf(signIn)});
    EXPECT_EQ(out.status, 303);
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    // Sends the old cookie once more after signing out. Getting the form back shows that the
    // session ended on the server, not merely in the browser.
    EXPECT_NE(get(base + "list", {"Cookie: " + cookieOf(signIn)}).body.find("type=\"password\""),
              std::string::npos);
}

TEST_F(PagesTest, ViewerShowsTheResultWithEveryValueEscaped) {
    const std::string name = "<script>alert(1)</script>|3|\"2\"|7|李'明&";
    Reply r = upload(token(), appUpload(recordFile(), name));
    ASSERT_EQ(r.status, 200);
    Reply page = get(parsed(r)["viewer_url"]);
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
    // The coded name in its labelled parts, each escaped; the name is the part after the last "|".
    for (const char* part : {"<th>学校</th><td>&lt;script&gt;alert(1)&lt;/script&gt;</td>",
                             "<th>年级</th><td>3</td>", "<th>班级</th><td>&quot;2&quot;</td>",
                             "<th>学号</th><td>7</td>", "<th>姓名</th><td>李&#39;明&amp;</td>"})
        EXPECT_NE(page.body.find(part), std::string::npos) << part;
    for (const char* part :
         {"<th>检测时间（头带设备时间）</th><td>2025-01-01 09:05</td>",
          "<th>出生日期</th><td>2012-03-04</td>", "<th>检测时年龄</th><td>12 岁</td>", "背景阶段频谱图",
          "频段功率", "α 波<br><span class=\"muted\">Alpha 8-13 Hz",
          "感觉运动节律<br><span class=\"muted\">SMR 12-15 Hz", "成功 12 / 60", "脑图", "关于本报告"})
        EXPECT_NE(page.body.find(part), std::string::npos) << part;
    // The report's number and the centre in the print layout; never the page's own id, the key to it.
    const std::string id = parsed(r)["viewer_url"].get<std::string>().substr(
        parsed(r)["viewer_url"].get<std::string>().rfind('/') + 1);
    EXPECT_EQ(page.body.find(id), std::string::npos);
    EXPECT_NE(page.body.find("报告编号 20250101-"), std::string::npos);
    EXPECT_NE(page.body.find("@top-left{content:\"第一检测中心\""), std::string::npos);
    EXPECT_NE(page.body.find("name=\"viewport\""), std::string::npos);
    EXPECT_EQ(page.body.find("<script"), std::string::npos);
    // No outside resources: the only absolute address is the SVG name space.
    for (std::size_t at = page.body.find("//"); at != std::string::npos; at = page.body.find("//", at + 2))
        EXPECT_EQ(page.body.compare(at, 21, "//www.w3.org/2000/svg"), 0) << page.body.substr(at, 40);
}

// A birth date that cannot be (not a day, after the measurement, more than 120 years before it) is
// shown as typed with 出生日期无效 beside it, and no age comes of it. The record was made 2025-01-01.
TEST_F(PagesTest, AnImpossibleBirthDateIsShownAsInvalidAndGivesNoAge) {
    struct Case {
        const char* typed;
        const char* shown;
        const char* age;  // nullptr: none
    };
    const Case cases[] = {
        {"2012-03-04", "2012-03-04", "12 岁"},
        {"20250101", "2025-01-01", "0 岁"},
        {"19050101", "1905-01-01", "120 岁"},
        {"20300101", "20300101（出生日期无效）", nullptr},
        {"20250102", "20250102（出生日期无效）", nullptr},
        {"1904-12-31", "1904-12-31（出生日期无效）", nullptr},
        {"20120230", "20120230（出生日期无效）", nullptr},
        {"2012-3-4", "2012-3-4（出生日期无效）", nullptr},
    };
    addAccount("births@center.cn", kPassword, 20);
    std::uint32_t seed = 300;
    for (const Case& c : cases) {
        // A record of its own each time: the same record again would be answered with its first result.
        const std::string record = recordFile({.seed = seed++});
        Reply r = upload(parsed(login("births@center.cn")).value("api_token", std::string()),
                         appUpload(record, "一中|3|2|7|李明", c.typed));
        ASSERT_EQ(r.status, 200) << c.typed << ": " << r.body;
        Reply page = get(parsed(r)["viewer_url"]);
        ASSERT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(std::string("<th>出生日期</th><td>") + c.shown + "</td>"), std::string::npos)
            << c.typed;
        if (c.age) {
            EXPECT_NE(page.body.find(std::string("<th>检测时年龄</th><td>") + c.age + "</td>"),
                      std::string::npos)
                << c.typed;
        } else {
            EXPECT_EQ(page.body.find("检测时年龄"), std::string::npos) << c.typed;
        }
    }
}

// The analysis time is the service's own: shown in the centre's time zone, with the offset. The
// measurement time is the headband's clock and stays as it was recorded, whatever the zone.
TEST_F(PagesTest, TheAnalysisTimeFollowsTheCentresTimeZoneAndTheMeasurementTimeStaysAsRecorded) {
    const std::string record = recordFile();
    for (const char* zone : {"+08:00", "-03:30"}) {
        const std::string email = std::string("zone") + (zone[0] == '+' ? "east" : "west") + "@center.cn";
        addAccount(email, kPassword, 2, "C-01", zone);
        Reply r = upload(parsed(login(email)).value("api_token", std::string()), appUpload(record));
        ASSERT_EQ(r.status, 200) << r.body;
        auto plain = crypto::AESCrypto::AESDecrypt128(parsed(r)["kzf_file"].get<std::string>());
        ASSERT_TRUE(plain.ok());
        auto result = json::parse(plain.value());
        ASSERT_TRUE(result.has_value());
        // "yyyy-MM-dd HH:mm UTC", as the result has always carried it.
        const std::string created = (*result)["created"];
        std::tm utc{};
        ASSERT_NE(strptime(created.c_str(), "%Y-%m-%d %H:%M", &utc), nullptr) << created;
        const int offset = zone[0] == '+' ? 8 * 60 : -(3 * 60 + 30);
        const std::time_t shifted = timegm(&utc) + offset * 60;
        std::tm local{};
        gmtime_r(&shifted, &local);
        char expected[64];
        std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M", &local);
        Reply page = get(parsed(r)["viewer_url"]);
        ASSERT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(std::string("<th>分析时间</th><td>") + expected + " (UTC" + zone + ")</td>"),
                  std::string::npos)
            << zone << ": " << expected;
        EXPECT_NE(page.body.find("<th>检测时间（头带设备时间）</th><td>2025-01-01 09:05</td>"),
                  std::string::npos);
    }
}

// Half the eyes-open seconds carry a blink: rated blink seconds, left out of the band powers but
// not held against the stretch, so no warning.
TEST_F(PagesTest, BlinkSecondsAreLeftOutOfTheAnalysisButRaiseNoWarning) {
    RecordOptions o;
    o.blinksUntil = 40;
    Reply r = upload(token(), appUpload(recordFile(o)));
    ASSERT_EQ(r.status, 200) << r.body;
    auto plain = crypto::AESCrypto::AESDecrypt128(parsed(r)["kzf_file"].get<std::string>());
    ASSERT_TRUE(plain.ok());
    auto result = json::parse(plain.value());
    ASSERT_TRUE(result.has_value());
    for (int c = 0; c < 2; ++c) {
        const json::Json& q = (*result)["channels"][c]["quality"];
        const std::string ratings = q["ratings"];
        for (int s = 0; s < 40; ++s)
            EXPECT_EQ(ratings[static_cast<std::size_t>(s)], s % 2 == 0 ? 'b' : 'u') << s;
        const json::Json& open = q["stretches"]["eyes_open_1"];
        EXPECT_EQ(open["blink"], 20);
        EXPECT_EQ(open["usable"], 20);
        EXPECT_EQ(open["artefact"], 0);
        EXPECT_EQ(open["trustworthy"], true);
        EXPECT_EQ(q["seconds_used"]["eyes_open_1"], 20) << "blink seconds are left out of the band powers";
    }
    Reply page = get(parsed(r)["viewer_url"]);
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("结果可能不可靠"), std::string::npos);
    EXPECT_NE(page.body.find("fill=\"#9cc3e6\""), std::string::npos) << "blink seconds drawn in the strip";
}

// The service's band powers against SciPy's, from the uploaded record's own samples.
TEST_F(PagesTest, BandPowersAgreeWithAnOutsideReference) {
    // Debian's Python, where python3-scipy lives, whatever else PATH offers first.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // The command only tries the imports. A non-zero status means they are not available, and the
    // test is skipped instead of failing.
    if (std::system((python + " -c 'import scipy.signal, scipy.fft' > /dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "python3-scipy is not installed";
    RecordOptions o;
    o.flatFrom = 10;  // some unusable seconds, so the usable-only means are checked too
    o.flatTo = 15;
    // The text and the uploaded file must be built from the same options, or the reference would
    // be worked out from other samples than the service's.
    const std::string text = recordText(o);
    Reply r = upload(token(), appUpload(recordFile(o)));
    ASSERT_EQ(r.status, 200) << r.body;
    auto plain = crypto::AESCrypto::AESDecrypt128(parsed(r)["kzf_file"].get<std::string>());
    ASSERT_TRUE(plain.ok());
    const auto folder = std::filesystem::temp_directory_path();
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the script reads them.
    std::ofstream(folder / "record.txt", std::ios::binary) << text;
    std::ofstream(folder / "result.json", std::ios::binary) << plain.value();
    const std::string command = python + " " + std::string(KZC_SOURCE_DIR) +
                                "/tests/server/scipy_band_powers.py " + (folder / "record.txt").string() +
                                " " + (folder / "result.json").string();
    // The script's exit status is the verdict; anything but 0 fails the test.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(PagesTest, ViewerWarnsAboutAStretchWithTooFewUsableSecondsAndDrawsTheRatings) {
    // Channel 2 lies flat for 20 of the 60 eyes-closed seconds: a third of that stretch unusable.
    RecordOptions o;
    // Covers seconds 50 to 69, with the end not included, which gives the 20 flat seconds.
    o.flatFrom = 50;
    o.flatTo = 70;
    Reply r = upload(token(), appUpload(recordFile(o)));
    ASSERT_EQ(r.status, 200) << r.body;
    auto plain = crypto::AESCrypto::AESDecrypt128(parsed(r)["kzf_file"].get<std::string>());
    ASSERT_TRUE(plain.ok());
    auto result = json::parse(plain.value());
    ASSERT_TRUE(result.has_value());
    // Channels count from 0 here, so index 1 is the one the page calls B.
    const json::Json& b = (*result)["channels"][1]["quality"];
    const std::string ratings = b["ratings"];
    // One letter for each second of the record, so a position in the string is a second.
    ASSERT_EQ(ratings.size(), 320u);
    EXPECT_EQ(ratings.substr(50, 20), std::string(20, 'f'));
    EXPECT_EQ(ratings.find('f'), 50u) << "only those seconds are flat";
    // 60 seconds less the 20 flat ones leave 40.
    EXPECT_EQ(b["stretches"]["eyes_closed"]["usable"], 40);
    EXPECT_EQ(b["stretches"]["eyes_closed"]["trustworthy"], false);
    EXPECT_EQ(b["seconds_used"]["eyes_closed"], 40) << "band powers come from the usable seconds only";
    // Trust is judged for each channel by itself, so the flat stretch in B leaves A untouched.
    EXPECT_EQ((*result)["channels"][0]["quality"]["stretches"]["eyes_closed"]["trustworthy"], true);

    Reply page = get(parsed(r)["viewer_url"]);
    ASSERT_EQ(page.status, 200);
    const std::size_t warning = page.body.find("结果可能不可靠");
    ASSERT_NE(warning, std::string::npos);
    EXPECT_LT(warning, page.body.find("受测者")) << "the warning is at the top";
    // The search starts at the warning, so the same words further up the page would not count.
    EXPECT_NE(page.body.find("通道 B，闭眼：40 / 60 秒可用，主要原因：信号平直", warning), std::string::npos);
    // Cuts out the warning's own section, since channel A may well be named elsewhere on the page.
    const std::string warningText =
        page.body.substr(warning, page.body.find("</section>", warning) - warning);
    EXPECT_EQ(warningText.find("通道 A"), std::string::npos) << "channel A was fine: " << warningText;
    EXPECT_NE(page.body.find("信号质量"), std::string::npos);

    // A sound record gets the strip and no warning.
    Reply sound = upload(parsed(r)["api_token"], appUpload(recordFile()));
    // This upload used the token from the previous upload's reply, so one login is enough for a
    // chain of uploads.
    ASSERT_EQ(sound.status, 200);
    Reply soundPage = get(parsed(sound)["viewer_url"]);
    EXPECT_EQ(soundPage.body.find("结果可能不可靠"), std::string::npos);
    EXPECT_NE(soundPage.body.find("svg class=\"quality\""), std::string::npos);
}

// A viewer address opens its result for the viewing lifetime; signed-in members of the centre
// revoke it or make a fresh one from the list page; an expired or revoked one answers 410 with a
// page that says how to get the result again. No viewer page is cached or indexed.
TEST_F(PagesTest, ViewerAddressesExpireAndAreRevokedAndRenewedFromTheList) {
    addAccount("elsewhere@other.cn", "pw pw pw", 3, "C-99");
    const json::Json uploaded = parsed(upload(token(), appUpload(recordFile())));
    const std::string first = uploaded["viewer_url"];
    const std::string id = first.substr(first.rfind('/') + 1);
    auto expectPrivate = [](const Reply& r, const char* what) {
        EXPECT_EQ(r.header("Cache-Control"), "no-store") << what;
        EXPECT_EQ(r.header("X-Robots-Tag"), "noindex") << what;
        EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer") << what;
    };
    Reply open = get(first);
    EXPECT_EQ(open.status, 200);
    expectPrivate(open, "open");
    expectPrivate(get(base + "viewer/0123456789abcdef0123456789abcdef"), "unknown");

    auto cookieFor = [&](const std::string& email, const std::string& password) {
        return "Cookie: " +
               cookieOf(post(base + "list", loginForm(email, password), "application/x-www-form-urlencoded"));
    };
    const std::string mine = cookieFor(kEmail, kPassword);
    auto change = [&](const std::string& cookie, const std::string& mode) {
        return post(base + "list", "mode=" + mode + "&id=" + id, "application/x-www-form-urlencoded",
                    cookie.empty() ? Headers{} : Headers{cookie});
    };
    // Only a signed-in member of the analysis's own centre may change its addresses.
    EXPECT_EQ(change("", "revoke").status, 401);
    EXPECT_EQ(change(cookieFor("elsewhere@other.cn", "pw pw pw"), "revoke").status, 404);
    EXPECT_EQ(get(first).status, 200);
    EXPECT_NE(get(base + "list", {mine}).body.find("有效至"), std::string::npos);

    EXPECT_EQ(change(mine, "revoke").status, 303);
    Reply gone = get(first);
    EXPECT_EQ(gone.status, 410);
    expectPrivate(gone, "revoked");
    EXPECT_NE(gone.body.find("此结果链接已失效"), std::string::npos);
    EXPECT_NE(gone.body.find("记录查询页面"), std::string::npos);
    EXPECT_NE(get(base + "list", {mine}).body.find("链接已失效"), std::string::npos);

    EXPECT_EQ(change(mine, "relink").status, 303);
    const std::string list = get(base + "list", {mine}).body;
    const std::size_t href = list.find("href=\"/viewer/");
    ASSERT_NE(href, std::string::npos) << list;
    const std::string fresh = list.substr(href + 14, 32);
    EXPECT_NE(fresh, id);
    EXPECT_EQ(get(base + "viewer/" + fresh).status, 200);
    EXPECT_EQ(get(first).status, 410) << "the revoked one stays revoked";

    // An address made longer ago than the lifetime (30 days by default) has expired.
    server::ViewerLink old;
    old.id = server::newAnalysisId();
    old.analysisId = id;
    old.created = server::unixNow() - 30 * 24 * 3600 - 1;
    ASSERT_TRUE(service->database().addViewerLink(old).ok());
    EXPECT_EQ(get(base + "viewer/" + old.id).status, 410);
}

}  // namespace
}  // namespace kzc::server_test
