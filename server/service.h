// The whole service: its data folder (service.db, records/), the HTTP server and the routes
// under the base path.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/result.h"
#include "server/database.h"
#include "server/http_server.h"

namespace kzc::server {

struct ServiceOptions {
    std::filesystem::path dataDir;
    std::string host = "127.0.0.1";
    std::uint16_t port = 8600;
    // The address clients see, e.g. "https://example.org/kzc/"; its path is the base path.
    // Empty: "http://host:port/".
    std::string publicUrl;
    std::int64_t tokenTtlSeconds = 24 * 3600;
    std::int64_t sessionTtlSeconds = 8 * 3600;
    HttpLimits limits;
};

// What the handlers share.
struct ServiceContext {
    Database* db = nullptr;
    std::filesystem::path dataDir;
    std::string publicBase;  // absolute, ends in "/"
    std::string basePath;    // starts and ends in "/"
    std::int64_t tokenTtlSeconds = 0;
    std::int64_t sessionTtlSeconds = 0;
    bool secureCookies = false;
};

std::int64_t unixNow();

// Splits a public address into its base path; fails unless it is http(s)://host[:port]/path.
Result<std::string> basePathOf(const std::string& publicUrl);

class Service {
  public:
    static Result<std::unique_ptr<Service>> start(const ServiceOptions& options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::string& publicBase() const { return context_.publicBase; }
    std::uint16_t port() const { return http_.port(); }
    Database& database() { return *db_; }
    void stop() { http_.stop(); }

    HttpResponse route(const HttpRequest& request);

  private:
    Service() = default;
    std::unique_ptr<Database> db_;
    ServiceContext context_;
    std::atomic<bool> ready_{false};
    HttpServer http_;  // last: stopped first, before what the handlers use goes away
};

// Opens (and creates) the data folder's database, for the account commands.
Result<std::unique_ptr<Database>> openDataFolder(const std::filesystem::path& dataDir);

}  // namespace kzc::server
