// HAProxy (Debian's haproxy) on a free loopback port, run with the service's own configuration
// (server/deploy/haproxy.cfg) and one server line per instance. It ends with the process that
// started it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kzc::server_test {

class Balancer {
  public:
    // Listens on `port` (0: a free one, another one while the one found is taken before HAProxy
    // binds it) and waits until GET /health through it answers 200; null with the reason in `why`.
    static std::unique_ptr<Balancer> start(const std::vector<std::uint16_t>& instancePorts,
                                           const std::filesystem::path& folder, std::string* why,
                                           std::uint16_t port = 0);
    ~Balancer();
    Balancer(const Balancer&) = delete;
    Balancer& operator=(const Balancer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // HAProxy's own Prometheus exporter. HAProxy logs a line a request to FOLDER/haproxy.log.
    std::uint16_t metricsPort() const { return metricsPort_; }

  private:
    Balancer() = default;
    static std::unique_ptr<Balancer> startOn(std::uint16_t port, const std::filesystem::path& config,
                                             const std::filesystem::path& log, std::string* why);
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t metricsPort_ = 0;
};

// What an instance behind the balancer is started with: HAProxy connects from 127.0.0.1 and
// names each client in a PROXY header.
inline const std::vector<std::string> kBehindBalancer{"--proxy-from", "127.0.0.1"};

// Whether HAProxy is there to start; if not, why.
bool balancerInstalled(std::string* why);
// Whether a fixture's server failed for the reason `why` because its port was taken.
bool addressInUse(const std::string& why);

// A port on 127.0.0.1 that nothing listens on just now.
std::uint16_t freeLoopbackPort();
// The port of a "http://127.0.0.1:PORT/" address.
std::uint16_t portOf(const std::string& base);

}  // namespace kzc::server_test
