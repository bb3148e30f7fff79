/*
 * Checks how the application's settings are gathered from the command line, the environment, the
 * user's file and a system file, and how they are refused, saved and applied. Each test starts
 * with an empty configuration folder and a map that stands in for the environment, then calls
 * loadAppConfig and compares the merged result or the error text. The later tests also write an
 * address back to the file and push settings into the process-wide addresses and keys. As the
 * record key is shared by the whole process, the test that changes it puts the earlier one back.
 */
#include "app/app_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "../engine/engine_fixture.h"
#include "platform/crypto/aes_crypto.h"
#include "shell/define.h"

using kzc::app::AppConfig;
using kzc::app::loadAppConfig;

namespace {

// Stands in for the process environment. The returned function holds a pointer to this object, so
// it sees later changes to vars and must not outlive it. An absent name gives nullopt, which keeps
// "not set" distinct from "set to an empty string".
struct FakeEnv {
    std::map<std::string, std::string> vars;
    kzc::app::EnvLookup lookup() const {
        return [this](const std::string& n) -> std::optional<std::string> {
            auto it = vars.find(n);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }
};

class AppConfigTest : public ::testing::Test {
  protected:
    // Points the default configuration folder at a fresh one, so files from another test or from
    // the user's own set-up do not leak in.
    void SetUp() override {
        home = kzc::testing::freshFolder("config-home");
        env.vars["XDG_CONFIG_HOME"] = home;
    }
    // Writes to the default user file unless a path is given, and replaces what was there. The
    // temporary stream closes at the end of its statement, so the text is on disk before the next
    // load.
    void writeConfig(const std::string& text, const std::string& path = "") {
        std::string p = path.empty() ? home + "/kzc/kzc.json" : path;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p) << text;
    }
    std::string home;
    FakeEnv env;
};

// Fixes the order file, then environment, then command line, decided for each setting on its own:
// the address is in the file alone, the record key in file and environment, the login key in all
// three.
TEST_F(AppConfigTest, LaterSourcesWinPerSetting) {
    writeConfig(R"({"serviceUrl": "http://file.example/", "recordKey": "FFFFFFFFFFFFFFFF",
                    "loginKey": "filefilefilefilefile"})");
    env.vars["KZC_RECORD_KEY"] = "EEEEEEEEEEEEEEEE";
    env.vars["KZC_LOGIN_KEY"] = "envenvenvenvenvenv";
    auto c = loadAppConfig({"--login-key", "clicliclicliclicli"}, env.lookup());
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->serviceUrl, "http://file.example/");  // only the file names it
    EXPECT_TRUE(c->statusStrip) << "the live signal strip is on by default";
    EXPECT_EQ(c->recordKey, "EEEEEEEEEEEEEEEE");   // environment over file
    EXPECT_EQ(c->loginKey, "clicliclicliclicli");  // command line over both
    EXPECT_EQ(c->configFile, home + "/kzc/kzc.json");

    // Now the address has three sources as well, and the command line must still win. This call
    // also uses the "--name=value" form, where the first used two separate arguments.
    env.vars["KZC_SERVICE_URL"] = "https://env.example:8443/api/";
    c = loadAppConfig({"--service-url=http://127.0.0.1:8080/"}, env.lookup());
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->serviceUrl, "http://127.0.0.1:8080/");
}

// Without XDG_CONFIG_HOME the file is looked for in .config/kzc under HOME. The file names just
// the address, so both keys must come out as the built-in defaults.
TEST_F(AppConfigTest, KeysDefaultAndHomeFolderIsTheFallbackLocation) {
    env.vars.erase("XDG_CONFIG_HOME");
    env.vars["HOME"] = home;
    writeConfig(R"({"serviceUrl": "http://home.example/"})", home + "/.config/kzc/kzc.json");
    auto c = loadAppConfig({}, env.lookup());
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->serviceUrl, "http://home.example/");
    EXPECT_EQ(c->recordKey, "tmwa4kx7rhcz29pd");
    EXPECT_EQ(c->loginKey, "w3kq7vzt2mxa5pnc8ruj4bys6ehd9fgl0ocwnmv");
}

// Both files exist and name different addresses, so the result shows which one was read.
TEST_F(AppConfigTest, ExplicitConfigFileReplacesTheDefaultOne) {
    writeConfig(R"({"serviceUrl": "http://default.example/"})");
    std::string other = home + "/other.json";
    writeConfig(R"({"serviceUrl": "http://other.example/"})", other);
    auto c = loadAppConfig({"--config", other}, env.lookup());
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->serviceUrl, "http://other.example/");
}

// Mixes both ways of giving a value with a flag that takes none. The time scale can be compared
// exactly because 4.5 has an exact binary form.
TEST_F(AppConfigTest, OtherOptionsAreParsed) {
    auto c = loadAppConfig({"--service-url", "http://s/", "--data-dir", "/tmp/d", "--headset=simulated",
                            "--time-scale", "4.5", "--log", "/tmp/l.txt", "--headless"},
                           env.lookup());
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->dataDir, "/tmp/d");
    EXPECT_EQ(c->headset, "simulated");
    EXPECT_EQ(c->timeScale, 4.5);
    EXPECT_EQ(c->logFile, "/tmp/l.txt");
    EXPECT_TRUE(c->headless);
}

TEST_F(AppConfigTest, TheStatusStripCanBeSwitchedOffInTheFile) {
    writeConfig(R"({"serviceUrl": "http://file.example/", "statusStrip": false})");
    auto c = loadAppConfig({}, env.lookup());
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_FALSE(c->statusStrip);
}

// Each row must fail, and its error must contain the given fragment. Matching a fragment leaves
// the rest of the wording free to change.
TEST_F(AppConfigTest, RefusalsNameTheSettingOrOption) {
    struct Case {
        std::vector<std::string> args;
        std::string fileText;  // empty: no file
        std::string mentioned;
    };
    // A valid address for the rows that test something else; without it they could fail for the
    // missing address and hide the fault they are meant to show.
    const std::string url = "--service-url=http://s.example/";
    // The record key rows lie on both sides of the accepted length: "short" has 5 characters and
    // the other 17, while the record keys accepted in these tests have 16.
    const Case cases[] = {
        {{}, "", "service base address is not set"},
        {{"--service-url", "http://s.example/a?b=1"}, "", "query"},
        {{"--service-url", "http://s.example#top"}, "", "fragment"},
        {{"--service-url", "ftp://s.example/"}, "", "http:// or https://"},
        {{"--service-url", "s.example/"}, "", "http:// or https://"},
        {{"--service-url", "http:///path/"}, "", "has no host"},
        {{"--service-url", "https://:443/"}, "", "has no host"},
        {{url, "--record-key", "short"}, "", "record key"},
        {{url, "--record-key", "0123456789abcdefX"}, "", "record key"},
        {{url, "--login-key", "abc"}, "", "saved-login key"},
        {{url, "--verbose"}, "", "unknown option \"--verbose\""},
        {{url, "extra"}, "", "unknown option \"extra\""},
        {{url, "--data-dir"}, "", "--data-dir needs a value"},
        {{url, "--headless=yes"}, "", "--headless takes no value"},
        {{url, "--time-scale", "fast"}, "", "--time-scale"},
        {{url, "--time-scale", "-1"}, "", "--time-scale"},
        {{url, "--config", "/nonexistent/kzc.json"}, "", "does not exist"},
        {{url}, "{not json", "is not a JSON object"},
        {{url}, R"({"serviceURL": "http://x/"})", "unknown setting \"serviceURL\""},
        {{url}, R"({"recordKey": 5})", "must be a string"},
        {{url}, R"({"statusStrip": "no"})", "\"statusStrip\" must be true or false"},
    };
    for (const auto& c : cases) {
        // Removes the file of the row before, so rows stay independent and can be added in any
        // order.
        std::filesystem::remove_all(home + "/kzc");
        if (!c.fileText.empty()) writeConfig(c.fileText);
        auto r = loadAppConfig(c.args, env.lookup());
        std::string label = c.args.empty() ? "(no args)" : c.args.back();
        ASSERT_FALSE(r.ok()) << label;
        EXPECT_NE(r.error().find(c.mentioned), std::string::npos) << label << ": " << r.error();
    }
}

// With the system file alone its values are used, yet configFile stays empty, since it reports a
// user file that was read; userConfigFile still gives the place where one would be. A user file
// then overrides the address but keeps the headset, so the files merge by setting.
TEST_F(AppConfigTest, TheSystemFileComesUnderTheUsersAndAFinalSlashIsAddedOnce) {
    const std::string system = home + "/etc/kzc.json";
    writeConfig(R"({"serviceUrl": "http://centre.example/api", "headset": "sim"})", system);
    auto c = loadAppConfig({}, env.lookup(), {system});
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->serviceUrl, "http://centre.example/api/");
    EXPECT_EQ(c->headset, "sim");
    EXPECT_EQ(c->userConfigFile, home + "/kzc/kzc.json");
    EXPECT_EQ(c->configFile, "") << "no user file was read";

    writeConfig(R"({"serviceUrl": "https://mine.example/"})");
    c = loadAppConfig({}, env.lookup(), {system});
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->serviceUrl, "https://mine.example/");
    EXPECT_EQ(c->headset, "sim") << "a setting only the system file names stays";

    // The final slash matters because paths are joined straight to the address. It is added when
    // absent, also after a port or a path, and not doubled when present.
    for (const auto& [given, used] : std::vector<std::pair<std::string, std::string>>{
             {"http://a.example", "http://a.example/"},
             {"http://a.example:8600/kzc", "http://a.example:8600/kzc/"},
             {"http://a.example/kzc/", "http://a.example/kzc/"}}) {
        auto n = kzc::app::normalServiceUrl(given);
        ASSERT_TRUE(n.ok()) << given;
        EXPECT_EQ(*n, used);
    }
}

// The second member of the options decides whether an address is required: left at its default,
// the empty address is an error; with false, loading succeeds with an empty one. A malformed
// address is refused either way.
TEST_F(AppConfigTest, AWindowMayStartWithoutAnAddressAndTheHeadbandIsRealUnlessAskedFor) {
    auto strict = loadAppConfig({}, env.lookup(), {""});
    ASSERT_FALSE(strict.ok());
    EXPECT_NE(strict.error().find("service base address is not set"), std::string::npos);
    auto lenient = loadAppConfig({}, env.lookup(), {"", false});
    ASSERT_TRUE(lenient.ok()) << lenient.error();
    EXPECT_EQ(lenient->serviceUrl, "");
    EXPECT_EQ(kzc::app::headsetChoice(*lenient), "bluez");
    EXPECT_FALSE(kzc::app::simulatedHeadset(*lenient));
    EXPECT_FALSE(loadAppConfig({"--service-url", "ftp://x/"}, env.lookup(), {"", false}).ok())
        << "a wrong address is refused even where none is needed";

    // Text after the comma does not stop the choice from counting as simulated.
    auto sim = loadAppConfig({"--headset", "sim,loss=0.1"}, env.lookup(), {"", false});
    ASSERT_TRUE(sim.ok());
    EXPECT_TRUE(kzc::app::simulatedHeadset(*sim));
}

// The first save has to create the file and its folder, since no configuration has been written
// yet. The mode must be exactly 0600, as the file can also hold keys.
TEST_F(AppConfigTest, SavingTheAddressKeepsTheOtherSettingsAndIsTheUsersAlone) {
    const std::string file = home + "/kzc/kzc.json";
    ASSERT_TRUE(kzc::app::saveServiceUrl(file, "http://first.example").ok());
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto c = loadAppConfig({}, env.lookup(), {""});
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->serviceUrl, "http://first.example/");

    // Saving has to rewrite the address within the existing file: the record key beside it must
    // survive.
    writeConfig(R"({"serviceUrl": "http://old.example/", "recordKey": "ABCDEFGHIJKLMNOP"})");
    ASSERT_TRUE(kzc::app::saveServiceUrl(file, "http://new.example/").ok());
    c = loadAppConfig({}, env.lookup(), {""});
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->serviceUrl, "http://new.example/");
    EXPECT_EQ(c->recordKey, "ABCDEFGHIJKLMNOP");

    // Neither a refused address nor a file that cannot be parsed may lead to a write. The final
    // read proves it by comparing the whole content.
    EXPECT_FALSE(kzc::app::saveServiceUrl(file, "http://x.example/?q").ok());
    writeConfig("{broken");
    EXPECT_FALSE(kzc::app::saveServiceUrl(file, "http://x.example/").ok());
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{broken") << "an unreadable file stays";
}

TEST_F(AppConfigTest, ApplyingSetsAddressesAndKeys) {
    auto c = loadAppConfig({"--service-url", "http://127.0.0.1:9/", "--record-key", "ABCDEFGHIJKLMNOP",
                            "--login-key", "abcdefghijklmnopqrstu"},
                           env.lookup());
    ASSERT_TRUE(c.ok()) << c.error();
    std::string before = kzc::crypto::AESCrypto::KEY();
    ASSERT_TRUE(kzc::app::applyAppConfig(*c).ok());
    EXPECT_EQ(kzc::shell::Define::URL, "http://127.0.0.1:9/");
    EXPECT_EQ(kzc::shell::Define::LoginURL, "http://127.0.0.1:9/member");
    EXPECT_EQ(kzc::shell::Define::AnalysisURL, "http://127.0.0.1:9/request");
    EXPECT_EQ(kzc::crypto::AESCrypto::KEY(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(kzc::app::savedLoginKey(), "abcdefghijklmnopqrstu");

    // The copy differs in the record key alone, so that key must be the cause of the refusal, and
    // the key applied before must still be in force.
    AppConfig bad = *c;
    bad.recordKey = "x";
    EXPECT_FALSE(kzc::app::applyAppConfig(bad).ok());
    EXPECT_EQ(kzc::crypto::AESCrypto::KEY(), "ABCDEFGHIJKLMNOP");  // unchanged by a refused key
    ASSERT_TRUE(kzc::crypto::AESCrypto::setKey(before).ok());
}

}  // namespace
