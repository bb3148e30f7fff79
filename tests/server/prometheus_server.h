// Debian's Prometheus on a free loopback port, with the deployment's scrape configuration
// (server/deploy/prometheus.yml) pointed at the given targets and scraping every second, and
// its alert rules. It ends with the process that started it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kzc::server_test {

class PrometheusServer {
  public:
    // `instances` and `balancer` are "127.0.0.1:PORT" addresses of /metrics; null with the reason
    // in `why` when it does not come up.
    static std::unique_ptr<PrometheusServer> start(const std::vector<std::string>& instances,
                                                   const std::string& balancer,
                                                   const std::filesystem::path& folder, std::string* why);
    ~PrometheusServer();
    PrometheusServer(const PrometheusServer&) = delete;
    PrometheusServer& operator=(const PrometheusServer&) = delete;

    // The value of an instant query whose result is one sample, at `unixTime`; nothing when the
    // result is empty or not a single number (the reason in `why`).
    std::optional<double> query(const std::string& expression, double unixTime, std::string* why) const;
    // Waits until every target's last scrape is newer than `unixTime` and succeeded.
    bool scrapedSince(double unixTime, int targets, std::string* why) const;

  private:
    PrometheusServer() = default;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

double unixSeconds();

}  // namespace kzc::server_test
