// The `kzc` program as a person starts it: the resend road on a record of an earlier
// measurement, its exit codes and messages, and `./kzc run` without a display.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/crypto/aes_crypto.h"
#include "platform/engine/settings.h"
#include "road_kit.h"

namespace kzc::road_test {
namespace {

struct Summary {
    std::string record, result, viewer;
};

// The closing lines of a finished road.
Summary summaryOf(const std::string& out) {
    auto after = [&](const std::string& label) {
        auto at = out.find(label);
        if (at == std::string::npos) return std::string();
        auto start = at + label.size();
        return out.substr(start, out.find('\n', start) - start);
    };
    return {after("KZI 记录: "), after("KZF 结果: "), after("结果页面: ")};
}

std::vector<std::string> roadArgs(const std::string& road, const ServiceProcess& service,
                                  const fs::path& data, const std::string& password = kPassword) {
    return {KZC_APP_BIN,     "--headless",
            "--road",        road,
            "--email",       kEmail,
            "--password",    password,
            "--service-url", service.url(),
            "--data-dir",    data.string(),
            "--log",         (data / "road.log").string(),
            "--headset",     "sim"};
}

std::string lastPathPart(const std::string& url) {
    return url.substr(url.rfind('/') + 1);
}

TEST(ProgramRoad, ResendsAStoredRecordThroughTheFilePicker) {
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    fs::path data = freshFolder("app");

    auto measureArgs = roadArgs("measure", *service, data);
    measureArgs.insert(measureArgs.end(), {"--subject", (operatorAssets() / "second_subject.json").string()});
    ProgramRun measured = runProgram(measureArgs);
    ASSERT_EQ(measured.exitCode, 0) << measured.err;
    Summary first = summaryOf(measured.out);
    ASSERT_TRUE(fs::exists(first.record)) << measured.out;
    // The output names the file written, and each upload step's code with its plain words.
    EXPECT_NE(measured.out.find("记录已写入 " + fs::path(first.record).filename().string() + "\n"),
              std::string::npos)
        << measured.out;
    EXPECT_NE(measured.out.find("KZ2_DownloadComplete（完成）"), std::string::npos) << measured.out;
    // The simulated headband is said at the start, and in English in the debug log.
    EXPECT_EQ(measured.out.rfind("模拟头带 · 非真实脑电", 0), 0u) << measured.out;
    EXPECT_NE(readFile(data / "road.log").find("The headband is simulated"), std::string::npos);
    const std::string firstResult = readFile(first.result);

    auto resendArgs = roadArgs("resend", *service, data);
    resendArgs.insert(resendArgs.end(), {"--record", first.record});
    ProgramRun resent = runProgram(resendArgs);
    ASSERT_EQ(resent.exitCode, 0) << resent.err;
    EXPECT_NE(resent.out.find("发送记录 "), std::string::npos) << resent.out;
    Summary second = summaryOf(resent.out);

    // The same bytes again: the service answers with the first analysis and charges nothing.
    auto stored = service->storedRecords();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(lastPathPart(second.viewer), lastPathPart(first.viewer));
    for (auto& file : stored) EXPECT_EQ(readFile(file), readFile(first.record)) << file;
    EXPECT_NE(service->accounts().find("\t1\t100"), std::string::npos) << service->accounts();

    // The new result replaces the old one beside the opened record, under the record's name.
    EXPECT_EQ(second.record, first.record);
    EXPECT_EQ(fs::path(second.result), fs::path(first.record).replace_extension(".kzf"));
    const std::string secondResult = readFile(second.result);
    EXPECT_EQ(secondResult, firstResult);
    auto plain = crypto::AESCrypto::AESDecrypt128(secondResult);
    ASSERT_TRUE(plain.ok()) << plain.error();
    auto analysis = json::parse(*plain);
    ASSERT_TRUE(analysis && analysis->is_object());
    EXPECT_EQ(analysis->value("id", std::string()), lastPathPart(second.viewer));

    // Neither run logged the password.
    std::string log = readFile(data / "road.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST(ProgramRoad, EndsNonZeroWithTheShownMessage) {
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    const std::string demo = (operatorAssets() / "demo_subject.json").string();
    // The demo subject with a height the number field refuses.
    const fs::path lettered = freshFolder("lettered") / "subject.json";
    auto subject = readJson(operatorAssets() / "demo_subject.json");
    ASSERT_TRUE(subject);
    (*subject)["fields"]["HeightInputfield"] = "abc";
    ASSERT_TRUE(engine::writeFileWhole(lettered.string(), json::toIndented(*subject)));
    struct Case {
        const char* what;
        std::string password;
        std::string headset;
        std::string subject;
        std::string message;
    } cases[] = {
        {"refused login", "not-the-password", "sim", demo, "账号或密码错误"},
        {"no headband", kPassword, "sim,none", demo, "未找到头带"},
        {"Bluetooth off", kPassword, "sim,radio=off", demo, "蓝牙已关闭"},
        {"no adapter", kPassword, "sim,adapter=off", demo, "未找到蓝牙适配器"},
        {"headband drops", kPassword, "sim,disconnect=40", demo, "头带已断开连接，测量已停止"},
        {"no subject file", kPassword, "sim", "/nope.json", "--subject: /nope.json does not exist"},
        {"a height in letters", kPassword, "sim", lettered.string(),
         "input field HeightInputfield refuses \"abc\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path data = freshFolder("ends");
        auto args = roadArgs("measure", *service, data, c.password);
        args.insert(args.end(), {"--subject", c.subject, "--headset", c.headset});
        ProgramRun run = runProgram(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.exitCode, -1) << "killed after its time";
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(summaryOf(run.out).viewer, "");
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data, ec))
            EXPECT_NE(entry.path().extension(), ".kzi") << "a record was written: " << entry.path();
    }
    EXPECT_TRUE(service->storedRecords().empty());
}

// A stand-in for a service that answers every request with one canned reply, on 127.0.0.1.
class CannedService {
  public:
    explicit CannedService(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                // The request head and its small form body: read what comes within a moment.
                char buffer[8192];
                pollfd p{c, POLLIN, 0};
                while (::poll(&p, 1, 200) > 0 && ::recv(c, buffer, sizeof buffer, 0) > 0) {
                }
                ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    ~CannedService() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    std::string reply_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

std::string httpReply(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A login reply the app cannot act on shows nothing in the window; headless ends at once and
// says what came back, instead of waiting out its time limit.
TEST(ProgramRoad, EndsAtOnceOnALoginReplyItCannotActOn) {
    struct Case {
        const char* what;
        std::string reply;
        std::string says;
    } cases[] = {
        {"an empty object", httpReply(200, "{}"), "{}"},
        {"a code without a message", httpReply(200, R"({"code":500})"), R"({"code":500})"},
        {"an unknown status", httpReply(999, R"({"code":999})"), R"({"code":999})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedService canned(c.reply);
        fs::path data = freshFolder("canned");
        std::vector<std::string> args{KZC_APP_BIN,     "--headless",
                                      "--road",        "measure",
                                      "--email",       kEmail,
                                      "--password",    kPassword,
                                      "--service-url", canned.url(),
                                      "--data-dir",    data.string(),
                                      "--subject",     (operatorAssets() / "demo_subject.json").string(),
                                      "--headset",     "sim"};
        const auto start = std::chrono::steady_clock::now();
        ProgramRun run = runProgram(args, "", {}, 60);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.exitCode, -1) << "killed after its time";
        EXPECT_LT(seconds, 20) << "it waited for nothing";
        EXPECT_NE(run.err.find("could not be acted on"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("timed out"), std::string::npos) << run.err;
    }
}

// The password can come from standard input or the environment instead of the process list.
TEST(ProgramRoad, PasswordFromStandardInputOrTheEnvironment) {
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    const std::string wrong = "not-the-password";
    struct Case {
        const char* what;
        bool fromStdin;
        std::string stdinText;
        std::map<std::string, std::string> env;
        int exitCode;
        std::string message;  // on standard error
    } cases[] = {
        // A headband that is not there: the login before it went through.
        {"right one on stdin", true, std::string(kPassword) + "\n", {{"KZC_PASSWORD", ""}}, 1, "未找到头带"},
        {"right one with CR LF",
         true,
         std::string(kPassword) + "\r\n",
         {{"KZC_PASSWORD", wrong}},
         1,
         "未找到头带"},
        {"wrong one on stdin", true, wrong + "\n", {{"KZC_PASSWORD", kPassword}}, 1, "账号或密码错误"},
        {"right one in the environment", false, "", {{"KZC_PASSWORD", kPassword}}, 1, "未找到头带"},
        {"empty stdin", true, "", {{"KZC_PASSWORD", kPassword}}, 2, "standard input held no password"},
        {"none at all", false, "", {{"KZC_PASSWORD", ""}}, 2, "--password-stdin, KZC_PASSWORD or --password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path data = freshFolder("password");
        std::vector<std::string> args = {KZC_APP_BIN,     "--headless",
                                         "--road",        "measure",
                                         "--email",       kEmail,
                                         "--service-url", service->url(),
                                         "--data-dir",    data.string(),
                                         "--headset",     "sim,none",
                                         "--subject",     (operatorAssets() / "demo_subject.json").string()};
        if (c.fromStdin) args.push_back("--password-stdin");
        ProgramRun run = runProgram(args, c.stdinText, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }

    ProgramRun help = runProgram({KZC_APP_BIN, "--headless", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part : {"--password-stdin", "KZC_PASSWORD", "process list"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
}

// The resend road sends a copy that is byte for byte the record already in the data folder, and
// refuses a damaged record before copying it anywhere.
TEST(ProgramRoad, ResendTakesAnIdenticalCopyAndRefusesADamagedRecord) {
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    fs::path data = freshFolder("app");
    auto measureArgs = roadArgs("measure", *service, data);
    measureArgs.insert(measureArgs.end(), {"--subject", (operatorAssets() / "second_subject.json").string()});
    ProgramRun measured = runProgram(measureArgs);
    ASSERT_EQ(measured.exitCode, 0) << measured.err;
    const fs::path record = summaryOf(measured.out).record;
    const std::string bytes = readFile(record);
    ASSERT_FALSE(bytes.empty());

    fs::path elsewhere = freshFolder("elsewhere");
    fs::copy_file(record, elsewhere / record.filename());
    auto resendArgs = roadArgs("resend", *service, data);
    resendArgs.insert(resendArgs.end(), {"--record", (elsewhere / record.filename()).string()});
    ProgramRun resent = runProgram(resendArgs);
    EXPECT_EQ(resent.exitCode, 0) << resent.err;
    EXPECT_EQ(service->storedRecords().size(), 1u) << "the same record, answered from the store";
    EXPECT_EQ(readFile(record), bytes);

    // Damaged: one cipher character changed, the end cut off, a text that is no record at all.
    std::string flipped = bytes;
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    const std::pair<const char*, std::string> damaged[] = {
        {"flipped.kzi", flipped},
        {"cut.kzi", bytes.substr(0, bytes.size() / 2)},
        {"plain.kzi", "not a record\n"},
    };
    for (const auto& [name, content] : damaged) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(engine::writeFileWhole((elsewhere / name).string(), content));
        auto args = roadArgs("resend", *service, data);
        args.insert(args.end(), {"--record", (elsewhere / name).string()});
        ProgramRun run = runProgram(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(data / name));
    }
    EXPECT_EQ(service->storedRecords().size(), 1u);
}

// The example operator script, with this account's e-mail put in, runs through to the result; it
// takes the password the way the program does, and without one it stops at once saying so.
TEST(ProgramRoad, ExampleOperatorScriptRunsToTheResult) {
    auto service = ServiceProcess::start(freshFolder("service"));
    ASSERT_TRUE(service);
    fs::path data = freshFolder("app");
    auto steps = readJson(operatorAssets() / "measure.json");
    ASSERT_TRUE(steps && steps->is_array());
    for (auto& step : *steps) {
        if (step.value("do", "") == "type" && step.value("control", "") == "EmailInputField")
            step["text"] = kEmail;
    }
    ASSERT_TRUE(engine::writeFileWhole((data / "script.json").string(), json::toIndented(*steps)));
    const std::vector<std::string> args{
        KZC_APP_BIN,     "--headless",   "--operator", (data / "script.json").string(),
        "--service-url", service->url(), "--data-dir", (data / "app").string(),
        "--headset",     "sim"};

    ProgramRun none = runProgram(args, "", {{"KZC_PASSWORD", ""}}, 20);
    EXPECT_EQ(none.exitCode, 1) << none.err;
    EXPECT_NE(
        none.err.find("step 4: the script types the password: give it with --password-stdin or KZC_PASSWORD"),
        std::string::npos)
        << none.err;
    std::vector<std::string> fromStdin = args;
    fromStdin.emplace_back("--password-stdin");
    ProgramRun run = runProgram(fromStdin, std::string(kPassword) + "\n", {{"KZC_PASSWORD", ""}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("已收到分析结果"), std::string::npos) << run.out;
    ASSERT_EQ(service->storedRecords().size(), 1u);
    int records = 0, results = 0;
    for (auto& entry : fs::directory_iterator(data / "app")) {
        records += entry.path().extension() == ".kzi";
        results += entry.path().extension() == ".kzf";
    }
    EXPECT_EQ(records, 1);
    EXPECT_EQ(results, 1);
}

// A listening socket on 127.0.0.1:PORT, or -1 when another already holds it.
int holdLoopbackPort(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // As the service does: connections of earlier cases waiting out their close do not count.
    const int reuse = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Reads a child on a terminal until `pattern` shows up in its output (or the time is over).
std::string readUntil(int fd, const std::regex& pattern, double seconds) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end && !std::regex_search(out, pattern)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// A headless run maps no Qt library: the dynamic loader lists each library it loads (LD_DEBUG).
TEST(ProgramRoad, AHeadlessRunLoadsNoQtLibrary) {
    const ProgramRun run = runProgram({KZC_APP_BIN, "--headless", "--help"}, "", {{"LD_DEBUG", "libs"}});
    std::vector<std::string> loaded;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("calling init: ") != std::string::npos)
            loaded.push_back(line.substr(line.rfind(' ') + 1));
    }
    ASSERT_FALSE(loaded.empty()) << "the loader listed no library";
    for (const std::string& library : loaded) EXPECT_EQ(library.find("libQt6"), std::string::npos) << library;
}

// `./kzc run` without a display: the demo road on a fresh data folder, then the service stays up
// for the viewer address until the person stops it, on a terminal or with its output in a pipe;
// with --once it stops by itself at the end.
TEST(ProgramRoad, RunWithoutADisplayEndsOnAViewerAddressThatAnswers) {
    // tools/run.sh finds the programs under build/default/bin of its tree: a tree of links to
    // the source and to this build.
    fs::path tree = freshFolder("tree");
    fs::create_directories(tree / "tools");
    fs::create_directories(tree / "build" / "default");
    fs::copy_file(fs::path(KZC_SOURCE_DIR) / "tools" / "run.sh", tree / "tools" / "run.sh");
    fs::create_directory_symlink(fs::path(KZC_SOURCE_DIR) / "assets", tree / "assets");
    fs::create_directory_symlink(fs::path(KZC_APP_BIN).parent_path(), tree / "build" / "default" / "bin");
    const std::string script = (tree / "tools" / "run.sh").string();

    struct Case {
        const char* what;
        bool terminal;
        bool once;
        bool portTaken = false;
    } cases[] = {
        {"on a terminal", true, false},
        {"into a pipe", false, false},
        {"into a pipe with --once", false, true},
        {"with port 8600 taken", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path data = freshFolder("data");
        // Held by this test (once the service of the case before has let it go), or by another
        // program all along: taken either way.
        int holder = -1;
        for (int i = 0; c.portTaken && holder < 0 && i < 100; ++i) {
            holder = holdLoopbackPort(8600);
            if (holder < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        int reader = -1;
        pid_t pid = -1;
        auto child = [&] {
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("CI");
            ::setenv("KZC_DATA_DIR", data.c_str(), 1);
            if (c.once) {
                ::execl("/bin/bash", "bash", script.c_str(), "--once", static_cast<char*>(nullptr));
            } else {
                ::execl("/bin/bash", "bash", script.c_str(), static_cast<char*>(nullptr));
            }
            ::_exit(127);
        };
        if (c.terminal) {
            pid = ::forkpty(&reader, nullptr, nullptr, nullptr);
            ASSERT_GE(pid, 0);
            if (pid == 0) child();
        } else {
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::setsid();  // its own group, as a terminal's job would be
                ::dup2(fds[1], 1);
                ::dup2(fds[1], 2);
                ::close(fds[0]);
                ::close(fds[1]);
                child();
            }
            ::close(fds[1]);
            reader = fds[0];
        }
        const std::regex end(c.once ? "app data and log" : "press Ctrl-C");
        std::string out = readUntil(reader, end, 60);
        std::smatch m;
        bool found = std::regex_search(
            out, m, std::regex("结果页面: (http://127\\.0\\.0\\.1:[0-9]+/viewer/[0-9a-f]+)"));
        std::string url = found ? m[1].str() : std::string();

        int status = 0;
        ProgramRun fetched;
        if (c.once) {
            // It ends by itself, successfully.
            for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        } else {
            if (found)
                fetched = runProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", url});
            // Still running after the road: only Ctrl-C stops it (and the service with it).
            EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "it stopped by itself";
            ::kill(-pid, SIGINT);
            for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ::close(reader);
        if (holder >= 0) ::close(holder);

        ASSERT_TRUE(found) << out;
        // The demo keeps its port across runs, unless another holds it; then it says so.
        const bool taken = out.find("port 8600 is taken") != std::string::npos;
        EXPECT_EQ(url.rfind("http://127.0.0.1:8600/", 0) == 0, !taken) << out;
        if (c.portTaken) {
            EXPECT_TRUE(taken) << out;
        }
        // Progress and messages only: the debug log stays in kzc.log.
        for (const char* level : {"[info]", "[warning]", "[error]"})
            EXPECT_EQ(out.find(level), std::string::npos) << out;
        if (!c.once) {
            EXPECT_EQ(fetched.out, "200") << url;
        }
        EXPECT_NE(out.find("demo@kzc.local"), std::string::npos);
        // The service stopped with the script: the address no longer answers.
        ProgramRun after = runProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", url});
        EXPECT_EQ(after.out, "000");
    }
}

}  // namespace
}  // namespace kzc::road_test
