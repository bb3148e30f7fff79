// What a person reads from our programs: the help of each one, and the service's words when it
// cannot start or cannot add an account.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "road_kit.h"

namespace kzc::road_test {
namespace {

// Empty parts are dropped. "a||b" gives "a" from 0 to 1, nothing at 2, then "b" from 3 to 4. The
// min turns a failed search into the end of the text, after which from is size + 1 and the loop
// ends.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t to = std::min(text.find(separator, from), text.size());
        if (to > from) parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

// Only for naming the command in a failure message: arguments are not quoted, so the line may not
// be fit to run.
std::string joined(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    return line;
}

// Runs `argv` in `folder` without a display, so a windowed program cannot open a window.
ProgramRun runIn(const fs::path& folder, const std::vector<std::string>& argv) {
    // After the -c script, sh takes the next argument as $0 and the rest as "$@". The folder and
    // the command thus arrive as arguments and need no quoting. With && nothing runs if the folder
    // cannot be entered, and exec puts the program in the shell's place, so the exit code is the
    // program's own.
    std::vector<std::string> line{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string()};
    line.insert(line.end(), argv.begin(), argv.end());
    return runProgram(line, "", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 60);
}

TEST(ProgramHelp, EveryProgramPrintsItsUsageAndExitsZeroLeavingNoFiles) {
    std::vector<std::vector<std::string>> programs;
    // The build passes the program paths as one string separated by "|".
    for (const auto& program : split(KZC_HELP_PROGRAMS, '|')) programs.push_back({program});
    programs.push_back({KZC_APP_BIN, "--headless"});
    for (const char* command : {"serve", "add-account", "list-accounts", "migrate", "backup", "restore"})
        programs.push_back({KZC_SERVICE_BIN, command});
    const std::string script = (fs::path(KZC_SOURCE_DIR) / "kzc").string();
    programs.push_back({"/bin/bash", script});
    programs.push_back({"/bin/bash", script, "run"});
    for (const auto& program : programs) {
        for (const char* flag : {"--help", "-h"}) {
            std::vector<std::string> argv = program;
            argv.emplace_back(flag);
            SCOPED_TRACE(joined(argv));
            // A new folder for each run, so that a file found afterwards can only come from this
            // command.
            const fs::path folder = freshFolder("help");
            ProgramRun run = runIn(folder, argv);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            // Help that was asked for belongs on standard output; the error stream would not
            // satisfy this.
            EXPECT_NE(run.out.find("usage"), std::string::npos) << run.out;
            EXPECT_TRUE(fs::is_empty(folder)) << "it made files where it ran";
        }
    }
}

TEST(ProgramHelp, TheAppsHelpNamesBothModesEveryOptionTheFaultsTheKeysAndTheEnvironment) {
    ProgramRun run = runProgram({KZC_APP_BIN, "--help"}, "", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const char* parts[] = {
        // the two modes and every option
        "window", "--headless", "--road measure", "--road resend", "--operator", "--email",
        "--password-stdin", "--password", "--subject", "--record", "--then", "--service-url", "--record-key",
        "--login-key", "--config", "--data-dir", "--log", "--headset", "--time-scale", "bluez",
        // the simulated headband and its faults
        "name=", "address=", "seed=", "loss=", "repeat=", "short=", "gap=", "gaplen=", "disconnect=", "none",
        "decoys=", "adapter=off", "radio=off", "off=", "move=", "muscle=", "blinks=",
        // the configuration file's keys and the environment
        "serviceUrl", "recordKey", "loginKey", "headset", "statusStrip", "KZC_SERVICE_URL", "KZC_RECORD_KEY",
        "KZC_LOGIN_KEY", "KZC_PASSWORD", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"};
    // EXPECT rather than ASSERT, so one run lists every missing name.
    for (const char* part : parts) EXPECT_NE(run.out.find(part), std::string::npos) << part;
}

TEST(ProgramMessages, TheServiceNamesThePortItCannotBindAndAnAccountThatExists) {
    // A port this test holds.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    // The port stays zero from the initialiser, which asks the kernel for any free port. The test
    // therefore cannot collide with a service already running on the machine.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    // Reads back which port the kernel chose. It comes in network byte order, hence the ntohs
    // below.
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const fs::path data = freshFolder("service");
    // The holder socket is closed only after this run has ended, so the port is taken for the
    // whole of the service's attempt.
    ProgramRun serve =
        runProgram({KZC_SERVICE_BIN, "serve", "--data", data.string(), "--listen", "127.0.0.1:" + port});
    ::close(holder);
    EXPECT_EQ(serve.exitCode, 1);
    EXPECT_NE(serve.err.find("127.0.0.1:" + port + ": Address already in use"), std::string::npos)
        << serve.err;
    // The message must carry the requested port, not a zero from a socket that was never bound.
    EXPECT_EQ(serve.err.find("port 0"), std::string::npos) << serve.err;

    // Both runs use these same arguments and differ only in the password, so the second fails on
    // the e-mail address.
    const std::vector<std::string> add{
        KZC_SERVICE_BIN,    "add-account",   "--data", data.string(),   "--email", "twice@kzc.local",
        "--password-stdin", "--center-name", "中心",   "--center-code", "C1",      "--center-type",
        "school",           "--member-name", "员",     "--quota",       "5"};
    // ASSERT, since the second run proves nothing unless the first account was stored.
    ASSERT_EQ(runProgram(add, "pass-word-1").exitCode, 0);
    ProgramRun second = runProgram(add, "pass-word-2");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("an account with the e-mail twice@kzc.local already exists"), std::string::npos)
        << second.err;
    // UNIQUE is the word a database's own constraint error would carry; the person should read the
    // sentence above instead.
    EXPECT_EQ(second.err.find("UNIQUE"), std::string::npos) << second.err;
}

}  // namespace
}  // namespace kzc::road_test

namespace kzc::road_test {
namespace {

// Exit code 2 marks a command line that cannot be used, while the failures at work above, a busy
// port or an existing account, end with 1.
TEST(ProgramMessages, EveryProgramNamesAnUnknownOptionAndExitsTwoLeavingNoFiles) {
    std::vector<std::vector<std::string>> programs;
    for (const auto& program : split(KZC_HELP_PROGRAMS, '|')) programs.push_back({program});
    programs.push_back({KZC_APP_BIN, "--headless"});
    programs.push_back({KZC_APP_BIN, "--headless", "--road", "measure"});
    // The store path is relative, so a service that created its store before checking the options
    // would leave it in the folder that is inspected below.
    for (const char* command : {"serve", "add-account", "list-accounts", "migrate", "backup", "restore"})
        programs.push_back({KZC_SERVICE_BIN, command, "--data", "store"});
    programs.push_back({"/bin/bash", (fs::path(KZC_SOURCE_DIR) / "kzc").string()});
    for (const auto& program : programs) {
        std::vector<std::string> argv = program;
        // Added last, so the option must be noticed after valid ones have been read.
        argv.emplace_back("--no-such-option");
        SCOPED_TRACE(joined(argv));
        const fs::path folder = freshFolder("unknown");
        ProgramRun run = runIn(folder, argv);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("--no-such-option"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(folder)) << "it made files where it ran";
    }
}

// A DISPLAY that names no X server: the window program says so and how to go on, before Qt
// would abort.
TEST(ProgramMessages, ADisplayThatDoesNotAnswerIsNamedWithTheHeadlessWayOut) {
    const fs::path data = freshFolder("dead-display");
    // QT_QPA_PLATFORM is emptied so that a platform set for the test run, such as offscreen,
    // cannot stand in for the display. An empty WAYLAND_DISPLAY leaves the X display as the one to
    // try.
    ProgramRun run =
        runProgram({KZC_APP_BIN, "--service-url", "http://127.0.0.1:9/", "--data-dir", data.string()}, "",
                   {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    // Checked before the exit code, because a build without a window answers the same command with
    // a different message and has no display to test.
    if (run.err.find("give --road") != std::string::npos) GTEST_SKIP() << "this build has no window";
    EXPECT_EQ(run.exitCode, 2) << run.err;
    for (const char* part : {"DISPLAY=:4711", "--headless"})
        EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
}

TEST(ProgramMessages, AddAccountRefusesAMalformedEmailAShortPasswordAndAnUnknownCentreType) {
    // Only the parent exists at this point. The service has to make "store" itself, which is what
    // gives the permission checks below their meaning.
    const fs::path data = freshFolder("accounts") / "store";
    struct Case {
        const char* what;
        const char* email;
        const char* password;
        const char* centerType;
        const char* message;  // "" when it is accepted
    } cases[] = {
        {"no @", "bad", "long-enough-1", "school", "--email \"bad\" is not an e-mail address"},
        {"no @ in a dotted name", "op.kzc.local", "long-enough-1", "school", "exactly one \"@\""},
        {"two @", "a@b@kzc.local", "long-enough-1", "school", "exactly one \"@\""},
        {"no dot in the domain", "op@localhost", "long-enough-1", "school", "needs a \".\""},
        {"a space", "op @kzc.local", "long-enough-1", "school", "a space"},
        {"one character", "op@kzc.local", "x", "school", "it needs at least 8"},
        {"seven characters", "op@kzc.local", "1234567", "school", "the password has 7 characters"},
        {"no such centre", "op@kzc.local", "long-enough-1", "mall",
         "--center-type \"mall\" is none of school"},
        {"eight Chinese characters", "op@kzc.local", "一二三四五六七八", "hospital", ""},
    };
    // The cases share one store and their order matters: the address of the last case is refused
    // three times before it is accepted, so a refused attempt that left an account behind would
    // make the last one fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The password is sent with a line end that must not count: "1234567" plus the newline is
        // eight bytes, yet the message has to say 7 characters. The eight Chinese characters sit
        // exactly on the minimum.
        ProgramRun run =
            runProgram({KZC_SERVICE_BIN, "add-account", "--data", data.string(), "--email", c.email,
                        "--password-stdin", "--center-name", "中心", "--center-code", "C1", "--center-type",
                        c.centerType, "--member-name", "员", "--quota", "5"},
                       std::string(c.password) + "\n");
        if (*c.message) {
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err;
        }
    }
    // Two lines are expected with one account stored; an account left by a refused case would
    // raise the count.
    ProgramRun listed = runProgram({KZC_SERVICE_BIN, "list-accounts", "--data", data.string()});
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2)
        << "only the good account was added\n"
        << listed.out;
    // The folder the service made for itself, and what it wrote there, are its own alone.
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    // Directories must be 0700 and files 0600. The mask with perms::all keeps only the read, write
    // and execute bits, so a set-group-ID bit inherited from the parent folder does not disturb
    // the comparison.
    for (const auto& entry : fs::recursive_directory_iterator(data))
        EXPECT_EQ(
            entry.status().permissions() & fs::perms::all,
            entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();

    // The refusal of "mall" is matched only up to the first allowed type, so the whole list is
    // looked for in the help.
    ProgramRun help = runProgram({KZC_SERVICE_BIN, "add-account", "--help"});
    for (const char* type : {"school", "hospital", "clinic", "research"})
        EXPECT_NE(help.out.find(type), std::string::npos) << type << "\n" << help.out;
}

}  // namespace
}  // namespace kzc::road_test
