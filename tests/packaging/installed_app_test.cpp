// The app as the packages install it: `cmake --install` into a private root (prefix /usr, the
// packages' layout), then the installed program on the measurement road. It must find its
// libraries, scenes, pictures and sounds in that root alone and write only below the user's
// data folder.
#include <gtest/gtest.h>

#include <set>

#include "road_kit.h"

namespace kzc::road_test {
namespace {

// Every file and folder below `root`, relative to it.
std::set<std::string> treeOf(const fs::path& root) {
    std::set<std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        entries.insert(fs::relative(it->path(), root).string());
    return entries;
}

struct Installed {
    fs::path root;  // DESTDIR
    fs::path prefix() const { return root / "usr"; }
    fs::path app() const { return prefix() / "bin" / "kzc"; }
    fs::path data() const { return prefix() / KZC_INSTALL_DATA_DIR; }
    fs::path libraries() const { return prefix() / KZC_INSTALL_LIB_DIR; }
};

Installed installBuild(const std::string& tag) {
    Installed installed{freshFolder(tag)};
    ProgramRun run = runProgram({KZC_CMAKE, "--install", KZC_BINARY_DIR, "--prefix", "/usr"}, "",
                                {{"DESTDIR", installed.root.string()}});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return installed;
}

// The installed program started in an empty folder, with a fresh home and nothing of the
// developer's environment.
struct HomeRun {
    fs::path home, work, temp;
    ProgramRun run;
};

HomeRun runInstalled(const Installed& installed, const std::string& serviceUrl) {
    HomeRun r{freshFolder("home"), freshFolder("work"), freshFolder("temp"), {}};
    const std::vector<std::string> argv{
        "/bin/sh",
        "-c",
        "cd \"$0\" && exec \"$@\"",
        r.work.string(),
        installed.app().string(),
        "--headless",
        "--road",
        "measure",
        "--email",
        kEmail,
        "--password",
        kPassword,
        "--subject",
        (installed.data() / "assets" / "operator" / "demo_subject.json").string(),
        "--service-url",
        serviceUrl,
        "--headset",
        "sim"};
    r.run = runProgram(argv, "",
                       {{"HOME", r.home.string()},
                        {"TMPDIR", r.temp.string()},
                        {"XDG_DATA_HOME", ""},
                        {"XDG_CONFIG_HOME", ""},
                        {"KZC_SERVICE_URL", ""},
                        {"KZC_RECORD_KEY", ""},
                        {"KZC_LOGIN_KEY", ""},
                        {"DISPLAY", ""},
                        {"WAYLAND_DISPLAY", ""},
                        {"LD_LIBRARY_PATH", ""}});
    return r;
}

TEST(InstalledApp, RunsTheMeasurementRoadFromItsInstalledFilesAndWritesOnlyItsDataFolder) {
    Installed installed = installBuild("root");
    for (const fs::path& part :
         {installed.app(), installed.libraries() / "libvesperdsp.so", installed.libraries() / "libtarvik.so",
          installed.data() / "assets" / "scenes" / "scenes.json",
          installed.data() / "resources" / "Scenery" / "Scenery00000.png",
          installed.prefix() / "share" / "applications" / "kzc.desktop",
          installed.prefix() / "bin" / "kzc-service", installed.prefix() / "bin" / "kzc-record",
          installed.prefix() / "share" / "man" / "man1" / "kzc-record.1.gz",
          installed.root / "lib" / "systemd" / "system" / "kzc-service.service",
          installed.root / "etc" / "kzc-service" / "kzc-service.conf"})
        EXPECT_TRUE(fs::is_regular_file(part)) << part;
    // The windowed program is out of PATH, and the installed `kzc` still finds it.
    EXPECT_FALSE(fs::exists(installed.prefix() / "bin" / "kzc-desktop"));
    EXPECT_EQ(fs::is_regular_file(installed.prefix() / KZC_INSTALL_LIBEXEC_DIR / "kzc-desktop"),
              KZC_HAS_WINDOW == 1);
    EXPECT_EQ(runProgram({installed.app().string(), "--has-window"}).exitCode, KZC_HAS_WINDOW ? 0 : 1);
    const std::set<std::string> installedTree = treeOf(installed.root);

    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    HomeRun r = runInstalled(installed, service->url());
    ASSERT_EQ(r.run.exitCode, 0) << r.run.out << r.run.err;

    // The record, its result and the log in the user's data folder, and nothing anywhere else.
    const fs::path data = r.home / ".local" / "share" / "kzc";
    const std::string recordLabel = "KZI 记录: ";
    const auto at = r.run.out.find(recordLabel);
    ASSERT_NE(at, std::string::npos) << r.run.out;
    const auto start = at + recordLabel.size();
    EXPECT_EQ(fs::path(r.run.out.substr(start, r.run.out.find('\n', start) - start)).parent_path(), data);
    for (const std::string& entry : treeOf(r.home))
        EXPECT_TRUE(entry == ".local" || entry == ".local/share" || entry.rfind(".local/share/kzc", 0) == 0 ||
                    entry.rfind(".config/kzc", 0) == 0 || entry == ".config")
            << entry;
    EXPECT_TRUE(treeOf(r.work).empty());
    EXPECT_TRUE(treeOf(r.temp).empty());
    EXPECT_EQ(treeOf(installed.root), installedTree);
    EXPECT_EQ(service->storedRecords().size(), 1u);

    // The data folder and every file in it are the user's alone: they hold a child's name.
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const fs::perms expected =
            entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, expected) << entry.path();
        files += entry.is_regular_file();
    }
    EXPECT_GE(files, 4) << "the record, its result, the settings and the log";

    // Both signal libraries came from the private library folder.
    const std::string log = readFile(data / "kzc.log");
    for (const char* library : {"libvesperdsp.so", "libtarvik.so"})
        EXPECT_NE(log.find("Native library loaded : " + (installed.libraries() / library).string()),
                  std::string::npos)
            << log;
}

// Taking a part away from the installation stops the run and names the installed place: the
// program never falls back to the build tree it came from.
TEST(InstalledApp, AMissingInstalledPartStopsTheRunInsteadOfReachingIntoTheBuild) {
    struct Case {
        const char* what;
        fs::path (*part)(const Installed&);
        std::string (*expected)(const Installed&);
    };
    const Case cases[] = {
        {"a signal library", [](const Installed& i) { return i.libraries() / "libtarvik.so"; },
         [](const Installed& i) { return (i.libraries() / "libtarvik.so").string() + ": no such file"; }},
        {"the scenes", [](const Installed& i) { return i.data() / "assets" / "scenes"; },
         [](const Installed&) { return std::string("the login scene could not be loaded"); }},
    };
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installed installed = installBuild("root-" + std::to_string(&c - cases));
        fs::remove_all(c.part(installed));
        HomeRun r = runInstalled(installed, service->url());
        EXPECT_EQ(r.run.exitCode, 1) << r.run.out << r.run.err;
        EXPECT_NE(r.run.err.find(c.expected(installed)), std::string::npos) << r.run.err;
        EXPECT_EQ(r.run.err.find(KZC_BINARY_DIR), std::string::npos) << r.run.err;
        EXPECT_TRUE(service->storedRecords().empty());
    }
}

}  // namespace
}  // namespace kzc::road_test
