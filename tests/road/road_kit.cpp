/*
 * Runs outside programs and the app itself for the road tests. Programs start through spawn, which
 * puts the child in a process group of its own with its streams on files; waitExit polls for its
 * end and stopGroup ends the group. runProgram wraps these for a program that finishes, while
 * ServiceProcess::start first adds an account that way and then keeps a serving child until its
 * destructor. RoadApp instead builds host, operator and roads in this process, one on top of the
 * other. Failures come back as an exit code, a null pointer or an error text, not as exceptions of
 * these helpers' own.
 */
#include "road_kit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app_config.h"
#include "platform/engine/settings.h"

extern char** environ;

namespace kzc::road_test {

// Parameterised tests have '/' in their names, which would split the folder name into several path
// levels, so it becomes '_'. The process id keeps parallel test processes apart. Asking again for
// the same tag within one test gives the same path, emptied, so the earlier content is gone.
fs::path freshFolder(const std::string& tag) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "none";
    for (char& c : name)
        if (c == '/') c = '_';
    fs::path dir =
        fs::temp_directory_path() / ("kzc-road-" + name + "-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string readFile(const fs::path& path) {
    auto text = engine::readFileWhole(path.string());
    return text ? *text : std::string();
}

std::optional<json::Json> readJson(const fs::path& path) {
    auto text = engine::readFileWhole(path.string());
    return text ? json::parse(*text) : std::nullopt;
}

namespace {

// Inherited variables named in env are dropped first and the new values added afterwards, so a
// name set by the caller does not appear twice. An empty value is dropped without being added
// again, which unsets the variable.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string item(*e);
        std::string key = item.substr(0, item.find('='));
        if (!env.count(key)) out.push_back(item);
    }
    for (auto& [key, value] : env)
        if (!value.empty()) out.push_back(key + "=" + value);
    return out;
}

// fork + exec with the three standard streams on files; returns the child's id.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const fs::path& in, const fs::path& out, const fs::path& err) {
    // The argument and environment arrays are built before the fork, so the child finds them
    // ready. They hold pointers into argv and envItems, so those strings must stay unchanged until
    // execve has run.
    std::vector<std::string> envItems = environmentWith(env);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envItems) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // Its own process group, so that a script's children end with it.
        ::setpgid(0, 0);
        // Failure in the child shows as an exit code: 126 when a stream cannot be opened, 127 when
        // execve returns. execve does not search PATH, so argv[0] has to be a path to the program.
        if (!std::freopen(in.c_str(), "r", stdin) || !std::freopen(out.c_str(), "w", stdout) ||
            !std::freopen(err.c_str(), "w", stderr))
            ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Polls every 10 ms and reaps the child when it has ended. Death by a signal is mapped as shells
// do it: SIGKILL, signal 9, gives 128 + 9 = 137. No value means either that time ran out or that
// waitpid failed.
std::optional<int> waitExit(pid_t pid, double timeoutSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// The negative id addresses the whole group, which works because spawn made the child its group's
// leader. Members get five seconds to end on SIGTERM before SIGKILL; waitExit reaps the leader
// alone.
void stopGroup(pid_t pid) {
    ::kill(-pid, SIGTERM);
    if (!waitExit(pid, 5)) {
        ::kill(-pid, SIGKILL);
        waitExit(pid, 5);
    }
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& stdinText,
                      const std::map<std::string, std::string>& env, double timeoutSeconds) {
    // The streams go through files, so a program with much output cannot block on a full pipe. The
    // folder name depends on nothing but the process id, so two runs within one process must not
    // overlap.
    fs::path dir = fs::temp_directory_path() / ("kzc-road-run-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path in = dir / "stdin", out = dir / "stdout", err = dir / "stderr";
    engine::writeFileWhole(in.string(), stdinText);
    ProgramRun run;
    pid_t pid = spawn(argv, env, in, out, err);
    // When fork fails, the result keeps its initial exit code of -1, the same value as after a
    // timeout.
    if (pid < 0) return run;
    auto code = waitExit(pid, timeoutSeconds);
    if (!code) stopGroup(pid);
    // The script's own children (a service it left running) end with their group.
    ::kill(-pid, SIGTERM);
    run.exitCode = code ? *code : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    fs::remove_all(dir);
    return run;
}

std::unique_ptr<ServiceProcess> ServiceProcess::start(const fs::path& dataDir, const Options& options) {
    std::unique_ptr<ServiceProcess> s(new ServiceProcess);
    s->dataDir_ = dataDir;
    fs::create_directories(dataDir);
    ProgramRun added = runProgram(
        {KZC_SERVICE_BIN, "add-account", "--data", dataDir.string(), "--email", kEmail, "--password-stdin",
         "--center-name", "道路检测中心", "--center-code", "ROAD01", "--center-type", "school",
         "--member-name", "路测员", "--quota", std::to_string(options.quota)},
        kPassword);
    if (added.exitCode != 0) {
        ADD_FAILURE() << "add-account failed: " << added.err;
        return nullptr;
    }
    std::vector<std::string> argv{KZC_SERVICE_BIN,  "serve",    "--data",
                                  dataDir.string(), "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), options.serveArgs.begin(), options.serveArgs.end());
    // A url file left by an earlier service on this folder would otherwise be taken for the new
    // service's address.
    fs::remove(dataDir / "service.url");
    s->pid_ = spawn(argv, {}, "/dev/null", dataDir / "serve.out", dataDir / "serve.err");
    // Up to 400 tries with 10 ms pauses give the service about four seconds.
    for (int i = 0; i < 400 && s->url_.empty(); ++i) {
        std::string url = readFile(dataDir / "service.url");
        while (!url.empty() && (url.back() == '\n' || url.back() == ' ')) url.pop_back();
        if (!url.empty() && url.back() == '/')
            s->url_ = url;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Returning null here destroys s, and its destructor stops the child if it still runs.
    if (s->url_.empty()) {
        ADD_FAILURE() << "the service did not come up: " << readFile(dataDir / "serve.err");
        return nullptr;
    }
    return s;
}

ServiceProcess::~ServiceProcess() {
    // The check matters: with pid_ still at -1, stopGroup would signal process 1 and wait for
    // whichever child ended first.
    if (pid_ > 0) stopGroup(pid_);
}

std::vector<fs::path> ServiceProcess::storedRecords() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code passed in, a records folder that does not exist yet gives an empty list
    // instead of an exception. The order is that of the directory, not sorted.
    for (auto& entry : fs::directory_iterator(dataDir_ / "records", ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

std::string ServiceProcess::accounts() const {
    return runProgram({KZC_SERVICE_BIN, "list-accounts", "--data", dataDir_.string()}).out;
}

RoadApp::RoadApp(const std::string& serviceUrl, const fs::path& dataDir, const std::string& headset)
    : dataDir_(dataDir) {
    // The captured lines are checked; the terminal keeps only the operator's progress.
    kzc::Debug::setStderr(false);
    // No configuration file and no environment: only what the test gives.
    auto config = app::loadAppConfig(
        {"--service-url", serviceUrl, "--data-dir", dataDir.string(), "--headset", headset},
        [](const std::string&) { return std::optional<std::string>(); });
    if (!config) {
        error_ = config.error();
        return;
    }
    app::HostOptions options;
    options.config = *config;
    auto host = app::AppHost::create(std::move(options));
    if (!host) {
        error_ = host.error();
        return;
    }
    host_ = std::move(*host);
    // A host that did not start is dropped again, because ok() judges by host_ alone. The
    // accessors dereference their pointers unchecked, so a test has to look at ok() first.
    if (!host_->start()) {
        error_ = "the login scene did not load";
        host_.reset();
        return;
    }
    op_ = std::make_unique<headless::Operator>(host_->engine());
    op_->setPickFile(headless::pickWithScriptedPicker);
    roads_ = std::make_unique<headless::Roads>(*op_);
}

RoadApp::~RoadApp() {
    // Taken down in reverse order of construction, since roads_ was built on the operator and the
    // operator on the host's engine. log_ is declared first and so outlives all three.
    roads_.reset();
    op_.reset();
    host_.reset();
}

headless::RoadOptions RoadApp::options(const std::string& subjectFile) const {
    headless::RoadOptions o;
    o.email = kEmail;
    o.password = kPassword;
    // An empty name leaves the default subject. A file that cannot be read or parsed marks the
    // test as failed, but the options are still returned.
    if (!subjectFile.empty()) {
        auto subject = readJson(operatorAssets() / subjectFile);
        if (subject)
            o.subject = *subject;
        else
            ADD_FAILURE() << "no subject file " << subjectFile;
    }
    return o;
}

fs::path operatorAssets() {
    return fs::path(KZC_SOURCE_DIR) / "assets" / "operator";
}

std::vector<std::string> linesContaining(const std::vector<std::string>& lines, const std::string& secret) {
    std::vector<std::string> found;
    // An empty string is found in every line, so without this check all lines would be reported.
    if (secret.empty()) return found;
    for (auto& line : lines)
        if (line.find(secret) != std::string::npos) found.push_back(line);
    return found;
}

}  // namespace kzc::road_test
