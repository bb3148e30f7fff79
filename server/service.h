// The whole service: its data folder (service.db, records/, tmp/), the HTTP server and the
// routes under the base path.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

#include "platform/base/result.h"
#include "server/api/service_context.h"
#include "server/http/http_server.h"
#include "server/http/metrics.h"
#include "server/store/store.h"
#include "server/store/store_address.h"

namespace kzc::server {

class LoginThrottle;

struct ServiceOptions {
    // The local folder: spooled bodies (tmp/), service.url, and with SQLite the store itself.
    std::filesystem::path dataDir;
    // Where the store is; unset: SQLite in dataDir.
    std::optional<StoreAddress> store;
    std::string host = "127.0.0.1";
    std::uint16_t port = 8600;
    // The address clients see, e.g. "https://example.org/kzc/"; its path is the base path.
    // Empty: "http://host:port/".
    std::string publicUrl;
    std::int64_t tokenTtlSeconds = 24 * 3600;
    std::int64_t sessionTtlSeconds = 8 * 3600;
    // How long a viewer address opens its result, from when it was made.
    std::int64_t viewerTtlSeconds = 30 * 24 * 3600;
    HttpLimits limits;
    // Records deciphered and analysed at the same time; further uploads wait their turn.
    int analysisSlots = 4;
    // Seconds for the sign-in throttle, on a clock that all instances on one store share;
    // empty: the wall clock.
    std::function<double()> throttleSeconds;
    // GET /metrics on a listener of its own (port 0: a free one), never on the service's address.
    bool serveMetrics = false;
    std::string metricsHost = "127.0.0.1";
    std::uint16_t metricsPort = 0;
};

// Splits a public address into its base path; fails unless it is http(s)://host[:port]/path
// without white space or control characters.
Result<std::string> basePathOf(const std::string& publicUrl);

class Service {
  public:
    static Result<std::unique_ptr<Service>> start(const ServiceOptions& options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::string& publicBase() const { return context_.publicBase; }
    std::uint16_t port() const { return http_.port(); }
    // 0 unless the metrics are served.
    std::uint16_t metricsPort() const { return metricsHttp_.port(); }
    Store& database() { return *db_; }
    void stop() {
        metricsHttp_.stop();
        http_.stop();
    }

    // Decides at the headers: unknown routes, missing or unknown upload tokens and used-up
    // quotas are refused before any body is read; forms get a small body limit.
    Admission admit(const HttpRequest& request);
    HttpResponse route(const HttpRequest& request);

  private:
    Service();
    // GET /health, and the same under the base path.
    bool isHealthPath(const std::string& path) const;
    // The route a path takes, as the metrics and the request log name it: "/viewer/{id}".
    std::string routeTemplate(const std::string& path) const;
    HttpResponse metricsReply(const HttpRequest& request);
    class Watcher;
    std::unique_ptr<Store> db_;
    std::unique_ptr<LoginThrottle> throttle_;
    std::unique_ptr<AnalysisSlots> analysisSlots_;
    ServiceContext context_;
    std::size_t maxUpload_ = 0;
    std::atomic<bool> ready_{false};
    std::filesystem::path spoolDir_;
    std::unique_ptr<ServiceMetrics> metrics_;
    std::unique_ptr<Watcher> watcher_;
    // Last: stopped first, before what the handlers use goes away.
    HttpServer metricsHttp_;
    HttpServer http_;
};

// Opens (and creates) the data folder's SQLite store.
Result<std::unique_ptr<Store>> openDataFolder(const std::filesystem::path& dataDir);

}  // namespace kzc::server
