/*
 * Runs the service program twice from the constructor: once to completion to add the account, then
 * as a server that stays up until the destructor ends and reaps it. Both runs write their output
 * to files in the data folder, and a failed start quotes them in the error text. The server's
 * address comes back through a file that the constructor polls. If adding the account fails, no
 * server is started and the process id stays -1, which turns the destructor, pausing and resuming
 * into no-ops.
 */
#include "service_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kzc::desktop::test {

namespace {

// A file that is missing or can't be opened gives "", which the polling below takes as "not there
// yet".
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts argv in its own process group, stdin from `input` (written whole), output to files.
pid_t spawn(const std::vector<std::string>& argv, const std::string& input,
            const std::filesystem::path& out) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(pipeFds[0], 0);
        close(pipeFds[0]);
        close(pipeFds[1]);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process; 127 then
        // fails the exit status check on add-account.
        _exit(127);
    }
    close(pipeFds[0]);
    if (!input.empty() && write(pipeFds[1], input.data(), input.size()) < 0) {
        // The child reads nothing then and fails on its own.
    }
    // The child sees end of input only once every write end is closed, its own copy included.
    close(pipeFds[1]);
    return pid;
}

}  // namespace

ServiceChild::ServiceChild(const std::string& program, const std::filesystem::path& dataDir) {
    std::filesystem::create_directories(dataDir);
    pid_t adder = spawn({program, "add-account", "--data", dataDir.string(), "--email", kServiceEmail,
                         "--password-stdin", "--center-name", "窗口测试中心", "--center-code", "WIN01",
                         "--center-type", "school", "--member-name", "窗口测试员", "--quota", "20"},
                        kServicePassword, dataDir / "add.out");
    int status = 0;
    if (adder < 0 || waitpid(adder, &status, 0) != adder || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error_ = "add-account failed: " + readAll(dataDir / "add.out");
        return;
    }
    // An address left by an earlier run would be taken for the new server's.
    std::filesystem::remove(dataDir / "service.url");
    pid_ = spawn({program, "serve", "--data", dataDir.string(), "--listen", "127.0.0.1:0"}, "",
                 dataDir / "serve.out");
    for (int i = 0; i < 500 && url_.empty(); ++i) {
        std::string url = readAll(dataDir / "service.url");
        while (!url.empty() && (url.back() == '\n' || url.back() == ' ')) url.pop_back();
        // Only a text ending in "/" is accepted, so a partly written address is read again 10 ms
        // later.
        if (!url.empty() && url.back() == '/') {
            url_ = url;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (url_.empty()) error_ = "the service did not come up: " + readAll(dataDir / "serve.out");
}

ServiceChild::~ServiceChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A paused child leaves SIGTERM pending, but SIGKILL ends it even while stopped.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

void ServiceChild::pause() const {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ServiceChild::resume() const {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace kzc::desktop::test
