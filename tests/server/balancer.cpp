/*
 * Starts HAProxy in front of service instances and stops it again. start writes a configuration
 * from the deployed one plus the instances' ports, then lets startOn fork HAProxy and poll /health
 * through it. The failure text that startOn takes from the log decides whether start tries another
 * port, so the log offset and the wording of that text are part of the control flow. The returned
 * object owns the child process, and its destructor ends it.
 */
#include "balancer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_client.h"

namespace kzc::server_test {

namespace fs = std::filesystem;

namespace {
constexpr const char* kHaproxy = "/usr/sbin/haproxy";
}  // namespace

// Binding to port 0 lets the kernel choose a port, and getsockname reads which one. Closing the
// socket gives it up again, so another process may take it before the caller does. A failure
// returns 0.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::uint16_t portOf(const std::string& base) {
    const std::size_t colon = base.rfind(':');
    return static_cast<std::uint16_t>(std::stoi(base.substr(colon + 1)));
}

bool addressInUse(const std::string& why) {
    return why.find("Address already in use") != std::string::npos;
}

bool balancerInstalled(std::string* why) {
    if (fs::exists(kHaproxy)) return true;
    *why = "HAProxy is not installed (no " + std::string(kHaproxy) + "; Debian package haproxy)";
    return false;
}

std::unique_ptr<Balancer> Balancer::start(const std::vector<std::uint16_t>& instancePorts,
                                          const fs::path& folder, std::string* why, std::uint16_t port) {
    if (!balancerInstalled(why)) return nullptr;
    std::ifstream in(fs::path(KZC_SERVER_SOURCE_DIR) / "deploy" / "haproxy.cfg");
    std::stringstream config;
    config << in.rdbuf();
    // Server lines belong to the section they follow, so the deployed file has to end with its
    // backend section. Ports 9001 and 9002 become servers kzc1 and kzc2.
    for (std::size_t i = 0; i < instancePorts.size(); ++i)
        config << "    server kzc" << i + 1 << " 127.0.0.1:" << instancePorts[i] << " check\n";
    fs::create_directories(folder);
    const fs::path file = folder / "haproxy.cfg";
    std::ofstream(file) << config.str();
    // A port found free may be taken before HAProxy binds it (by any socket on the machine, an
    // outgoing connection's own port too): then another one is tried. A port the caller chose is
    // the caller's to change.
    constexpr int kAttempts = 8;
    for (int attempt = 1;; ++attempt) {
        auto b = startOn(port != 0 ? port : freeLoopbackPort(), file, folder / "haproxy.log", why);
        // Another round is made only for a port chosen here, and only when the log names a taken
        // address. Other failures would repeat, so they are returned at once, as is the eighth
        // attempt.
        if (b || port != 0 || !addressInUse(*why) || attempt == kAttempts) return b;
    }
}

std::unique_ptr<Balancer> Balancer::startOn(std::uint16_t port, const fs::path& config, const fs::path& log,
                                            std::string* why) {
    std::unique_ptr<Balancer> b(new Balancer());
    b->port_ = port;
    const std::string bind = "127.0.0.1:" + std::to_string(b->port_);
    // What this attempt writes to the log, the failure's reason.
    std::error_code ec;
    // Attempts append to one log. Without this offset, an "Address already in use" from an earlier
    // attempt would be read as the reason for this one and cause a needless retry.
    const auto logStart = fs::exists(log, ec) ? fs::file_size(log, ec) : 0;
    b->metricsPort_ = freeLoopbackPort();
    const std::string metricsBind = "127.0.0.1:" + std::to_string(b->metricsPort_);
    const pid_t parent = getpid();
    b->pid_ = fork();
    if (b->pid_ == 0) {
        // The death signal covers only a parent that dies after this call. The parent's id, taken
        // before the fork, reveals one that died earlier, and the child then leaves with 125.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(125);
        if (FILE* f = fopen(log.c_str(), "a")) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        setenv("KZC_BIND", bind.c_str(), 1);
        setenv("KZC_METRICS_BIND", metricsBind.c_str(), 1);
        // -db keeps HAProxy in the foreground, so pid_ stays the process to wait for and to
        // signal.
        execl(kHaproxy, "haproxy", "-db", "-f", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (b->pid_ < 0) {
        *why = "cannot start HAProxy: no process";
        b->pid_ = -1;
        return nullptr;
    }
    for (int i = 0; i < 100; ++i) {
        if (get(b->base() + "health", {}, 2).status == 200) return b;
        int status = 0;
        if (waitpid(b->pid_, &status, WNOHANG) == b->pid_) {
            // waitpid has reaped the child, so its id may be reused; -1 keeps the destructor from
            // signalling a stranger.
            b->pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    b.reset();  // stops it if it still runs
    std::ifstream logText(log);
    logText.seekg(static_cast<std::streamoff>(logStart));
    std::stringstream said;
    said << logText.rdbuf();
    *why = "HAProxy did not come up on " + bind + " (" + log.string() + "):\n" + said.str().substr(0, 2000);
    return nullptr;
}

Balancer::~Balancer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waits without a time limit, so HAProxy has ended and its ports are released once the
        // object is gone.
        waitpid(pid_, &status, 0);
    }
}

}  // namespace kzc::server_test
