#include "service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "server/api/secrets.h"
#include "server/service.h"

namespace kzc::server_test {

Outcome runService(const std::string& arguments, const std::string& environment, const std::string& input) {
    Outcome o;
    std::string from = "/dev/null";
    if (!input.empty()) {
        char name[] = "/tmp/kzc-service-input-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return o;
        const bool written = ::write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
        ::close(fd);
        if (!written) return o;
        from = name;
    }
    FILE* pipe = popen(
        ("env " + environment + " " + KZC_SERVICE_BINARY + " " + arguments + " 2>&1 <" + from).c_str(), "r");
    if (pipe) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) o.output.append(buffer, n);
        const int status = pclose(pipe);
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (!input.empty()) ::unlink(from.c_str());
    return o;
}

std::unique_ptr<ServiceProcess> ServiceProcess::start(const std::filesystem::path& dataDir,
                                                      const std::filesystem::path& logFile,
                                                      const std::vector<std::string>& extra, rlim_t openFiles,
                                                      std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return nullptr;
    }
    // With a --database among the extra arguments the folder is the spool folder only.
    const bool database = std::find(extra.begin(), extra.end(), "--database") != extra.end();
    std::vector<std::string> args{KZC_SERVICE_BINARY, "serve", database ? "--spool" : "--data",
                                  dataDir.string()};
    if (std::find(extra.begin(), extra.end(), "--listen") == extra.end()) {
        args.emplace_back("--listen");
        args.emplace_back("127.0.0.1:0");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // What this start writes to the log, the failure's reason.
    std::error_code ec;
    const auto logStart =
        std::filesystem::is_regular_file(logFile, ec) ? std::filesystem::file_size(logFile, ec) : 0;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        *why = "no process";
        return nullptr;
    }
    if (pid == 0) {
        ::dup2(out[1], 1);
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) ::dup2(log, 2);
        if (openFiles > 0) {
            const rlimit limit{openFiles, openFiles};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::unique_ptr<ServiceProcess> p(new ServiceProcess());
    p->pid_ = pid;
    // "listening http://127.0.0.1:PORT/\n", within ten seconds.
    std::string line;
    pollfd fd{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&fd, 1, 10000) > 0) {
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "listening ";
    if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) {
        p.reset();  // killed if it still runs
        std::ifstream log(logFile);
        log.seekg(static_cast<std::streamoff>(logStart));
        std::stringstream said;
        said << log.rdbuf();
        *why =
            "kzc-service did not start listening (" + logFile.string() + "):\n" + said.str().substr(0, 2000);
        return nullptr;
    }
    p->base_ = line.substr(prefix.size(), line.find('\n') - prefix.size());
    return p;
}

ServiceProcess::~ServiceProcess() {
    kill();
}

void ServiceProcess::reap() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void ServiceProcess::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    reap();
}

int ServiceProcess::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long ServiceProcess::peakRssKb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        std::getline(in, key);
    }
    return -1;
}

double ServiceProcess::cpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name in parentheses; utime and stime are fields 14 and 15.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool addAccountTo(const std::filesystem::path& dataDir, const std::string& email, const std::string& password,
                  int quota) {
    if (!server::initSecrets()) return false;
    auto db = server::openDataFolder(dataDir);
    if (!db) return false;
    server::Account a{
        0, email, server::hashPassword(password).value(), "检测中心", "C-01", "school", "测试员", quota,
        0, ""};
    return db.value()->addAccount(a).ok();
}

}  // namespace kzc::server_test
