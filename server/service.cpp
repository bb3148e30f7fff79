#include "server/service.h"

#include <chrono>

#include "platform/engine/debug_log.h"
#include "records/record_format.h"
#include "server/api_handlers.h"
#include "server/page_handlers.h"
#include "server/secrets.h"

namespace kzc::server {

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result<std::string> basePathOf(const std::string& publicUrl) {
    std::size_t scheme = publicUrl.find("://");
    if (scheme == std::string::npos) return fail("the public address needs http:// or https://");
    std::string name = publicUrl.substr(0, scheme);
    if (name != "http" && name != "https") return fail("the public address needs http:// or https://");
    std::size_t slash = publicUrl.find('/', scheme + 3);
    if (slash == scheme + 3) return fail("the public address has no host");
    std::string path = slash == std::string::npos ? "/" : publicUrl.substr(slash);
    if (path.find_first_of("?#%\\ ") != std::string::npos || path.find("//") != std::string::npos ||
        path.find("/../") != std::string::npos || path.find("/./") != std::string::npos)
        return fail("the public address path must be plain: " + path);
    if (path.back() != '/') path += '/';
    return path;
}

Result<std::unique_ptr<Database>> openDataFolder(const std::filesystem::path& dataDir) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir / "records", ec);
    if (ec) return fail("cannot create the data folder " + dataDir.string() + ": " + ec.message());
    return Database::open(dataDir / "service.db");
}

Result<std::unique_ptr<Service>> Service::start(const ServiceOptions& options) {
    if (auto ok = initSecrets(); !ok) return fail(ok.error());
    auto db = openDataFolder(options.dataDir);
    if (!db) return fail(db.error());
    std::unique_ptr<Service> service(new Service());
    service->db_ = std::move(db.value());
    ServiceContext& c = service->context_;
    c.db = service->db_.get();
    c.dataDir = options.dataDir;
    c.tokenTtlSeconds = options.tokenTtlSeconds;
    c.sessionTtlSeconds = options.sessionTtlSeconds;
    service->db_->dropExpired(unixNow());

    Service* self = service.get();
    if (auto ok = service->http_.start(options.host, options.port, options.limits,
                                       [self](const HttpRequest& r) { return self->route(r); });
        !ok)
        return fail(ok.error());
    // Until the base address is known (it may name the port just taken) every request gets 503.
    c.publicBase = options.publicUrl.empty()
                       ? "http://" + options.host + ":" + std::to_string(service->http_.port()) + "/"
                       : options.publicUrl;
    auto base = basePathOf(c.publicBase);
    if (!base) return fail(base.error());
    c.basePath = base.value();
    if (c.publicBase.back() != '/') c.publicBase += '/';
    c.secureCookies = c.publicBase.rfind("https://", 0) == 0;
    if (auto written = records::writeFileAtomically(options.dataDir / "service.url", c.publicBase + "\n");
        !written)
        return fail(written.error());
    service->ready_.store(true, std::memory_order_release);
    engine::Debug::Log("kzc-service listening on " + options.host + ":" +
                       std::to_string(service->http_.port()) + ", base " + c.basePath);
    return service;
}

Service::~Service() {
    http_.stop();
}

HttpResponse Service::route(const HttpRequest& request) {
    if (!ready_.load(std::memory_order_acquire)) return jsonError(503, "服务正在启动");
    const std::string& path = request.path;
    if (path.compare(0, context_.basePath.size(), context_.basePath) != 0)
        return jsonError(404, "页面不存在");
    const std::string rest = path.substr(context_.basePath.size());
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    auto notAllowed = [](const char* allow) {
        HttpResponse r = jsonError(405, "不支持的请求方法");
        r.headers.emplace_back("Allow", allow);
        return r;
    };
    if (rest.empty()) return get ? handleHome(context_) : notAllowed("GET, HEAD");
    if (rest == "member") return post ? handleLogin(context_, request) : notAllowed("POST");
    if (rest == "request") return post ? handleAnalysis(context_, request) : notAllowed("POST");
    if (rest == "list") return get || post ? handleList(context_, request) : notAllowed("GET, HEAD, POST");
    if (rest.rfind("viewer/", 0) == 0)
        return get ? handleViewer(context_, rest.substr(7)) : notAllowed("GET, HEAD");
    return jsonError(404, "页面不存在");
}

}  // namespace kzc::server
