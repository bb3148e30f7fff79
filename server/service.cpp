/*
 * Builds the service from its options and answers its requests. Start-up checks the options, opens
 * and tidies the store, creates the objects the handlers need and puts pointers to them into one
 * shared context, then opens the listeners and marks the service ready last. For a request, admit
 * decides from the headers whether the body may come and how large it may be, and route picks the
 * handler. The watcher then counts and logs the finished request under a route name instead of its
 * path. These steps agree on what belongs to the service by comparing paths with the same base
 * path from the context.
 */
#include "server/service.h"

#include <malloc.h>
#include <sys/statvfs.h>

#include <chrono>

#include "server/api/login_throttle.h"
#include "server/data_folder.h"

#include "platform/base/debug_log.h"
#include "records/record_format.h"
#include "server/api/api_handlers.h"
#include "server/api/secrets.h"
#include "server/http/form_fields.h"
#include "server/log_output.h"
#include "server/pages/page_handlers.h"
#include "server/store/store_address.h"

namespace kzc::server {

Result<std::string> basePathOf(const std::string& publicUrl) {
    for (char c : publicUrl)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return fail("the public address must not contain spaces, tabs, line ends or control characters");
    std::size_t scheme = publicUrl.find("://");
    if (scheme == std::string::npos) return fail("the public address needs http:// or https://");
    std::string name = publicUrl.substr(0, scheme);
    if (name != "http" && name != "https") return fail("the public address needs http:// or https://");
    std::size_t slash = publicUrl.find('/', scheme + 3);
    if (slash == scheme + 3) return fail("the public address has no host");
    std::string path = slash == std::string::npos ? "/" : publicUrl.substr(slash);
    // The base path is later compared with request paths character by character, so a query, a
    // fragment, an escape or a doubled slash in it has no place there.
    if (path.find_first_of("?#%\\ ") != std::string::npos || path.find("//") != std::string::npos ||
        path.find("/../") != std::string::npos || path.find("/./") != std::string::npos)
        return fail("the public address path must be plain: " + path);
    // The closing slash makes the prefix tests end at a whole segment: "/kzc/" does not match
    // "/kzcother". The path holds at least one slash here, so back() has a character to read.
    if (path.back() != '/') path += '/';
    return path;
}

Result<std::unique_ptr<Store>> openDataFolder(const std::filesystem::path& dataDir) {
    StoreAddress address;
    address.folder = dataDir;
    return openStore(address);
}

// Counts every connection and request in the metrics and writes each request's log record.
class Service::Watcher : public HttpObserver {
  public:
    // Binds a reference to the service's metrics, so those must exist before the watcher is made;
    // start creates them in that order.
    explicit Watcher(Service& service) : service_(service), metrics_(*service.metrics_) {}
    void connectionOpened() override { metrics_.connectionOpened(); }
    void connectionClosed() override { metrics_.connectionClosed(); }
    void connectionRefused(RefusedBecause cause) override { metrics_.connectionRefused(cause); }
    void bodyBytesHeld(std::int64_t delta) override { metrics_.bodyBytesHeld(delta); }
    void requestDone(const HttpRequest& request, const HttpResponse& reply, double seconds,
                     double receiveSeconds) override {
        // The template keeps the set of metric labels small: each viewer id would otherwise become
        // a route of its own.
        const std::string route = service_.routeTemplate(request.path);
        metrics_.requestDone(route, request.method, reply.status, seconds);
        // Only uploads answered with 200 count here, so the receive times are not mixed with those
        // of refused or broken-off bodies.
        if (route == "/request" && reply.status == 200)
            metrics_.uploadPhase(UploadPhase::Receive, receiveSeconds);
        LogRecord r;
        r.time = std::chrono::system_clock::now();
        // A client's mistake (4xx) stays at Info; 5xx replies, including the 503 given during
        // start-up, become warnings.
        r.level = reply.status >= 500 ? LogLevel::Warning : LogLevel::Info;
        r.event = "request";
        r.requestId = request.requestId;
        r.client = request.clientAddress;
        r.method = request.method;
        // The record carries the template and not the path, so viewer ids do not reach the log.
        r.route = route;
        r.status = reply.status;
        r.seconds = seconds;
        logRequest(r);
    }

  private:
    Service& service_;
    ServiceMetrics& metrics_;
};

// Defined here because the header only declares LoginThrottle and Watcher, and the unique_ptr
// members need the complete types.
Service::Service() = default;

// Each failing step returns at once; once the service object exists, its unique_ptr then destroys
// it, and the destructor stops a listener that was already running.
Result<std::unique_ptr<Service>> Service::start(const ServiceOptions& options) {
    // Buffers of a record's size (the deciphered record, its samples) come from the heap and stay
    // there between uploads: mapped on their own, each upload faulted in and zeroed fresh pages
    // for them, a sixth of its CPU. One arena for all connection threads: the heap then keeps at
    // most what was live at once, which the peak holds anyway (an arena per connection thread
    // would each keep freed megabytes).
    mallopt(M_ARENA_MAX, 1);
    // Blocks below 3 MiB come from the heap. Setting this also turns off glibc's own adjustment of
    // the threshold, which would otherwise move with the sizes freed.
    mallopt(M_MMAP_THRESHOLD, 3 * 1024 * 1024);
    // Up to 8 MiB of free memory at the top of the heap is kept instead of being given back after
    // an upload.
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
    // Only a check, made before the store or a port is touched; the base path itself is worked out
    // after the listener has started.
    if (!options.publicUrl.empty())
        if (auto base = basePathOf(options.publicUrl); !base) return fail("--public-url: " + base.error());
    if (options.viewerTtlSeconds < 1) return fail("the viewing lifetime must be at least a second");
    if (options.analysisSlots < 1 || options.analysisSlots > 256)
        return fail("analysis slots must be 1 to 256");
    if (auto ok = initSecrets(); !ok) return fail(ok.error());
    if (auto ok = prepareDummyHash(); !ok) return fail(ok.error());
    StoreAddress address;
    address.folder = options.dataDir;
    auto db = openStore(options.store.value_or(address));
    if (!db) return fail(db.error());
    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<Service> service(new Service());
    service->db_ = std::move(db.value());
    // Without the names the rows give, every record file would look like one without a row.
    auto named = service->db_->recordFiles();
    // Going on without the list would make tidying move good record files to the orphans, so
    // start-up ends here.
    if (!named) return fail("cannot tidy the data folder: " + named.error());
    // Runs before the listeners open, while no upload of this process can have a file half
    // written.
    auto tidied = tidyDataFolder(options.dataDir, named.value());
    if (!tidied) return fail(tidied.error());
    kzc::Debug::log("data folder tidied: " + std::to_string(tidied->temporaryRemoved) +
                    " temporary files removed, " + std::to_string(tidied->orphansMoved) +
                    " record files without a row moved to records/orphans/");
    LoginThrottle::Clock clock = options.throttleSeconds;
    // The fallback counts seconds since the epoch, which several instances can compare; a steady
    // clock starts at a different point on each machine.
    if (!clock)
        clock = [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
    service->throttle_ = std::make_unique<LoginThrottle>(*service->db_, std::move(clock));
    service->analysisSlots_ = std::make_unique<AnalysisSlots>(options.analysisSlots);
    service->maxUpload_ = options.limits.maxBody;
    service->spoolDir_ = options.dataDir / "tmp";
    service->metrics_ = std::make_unique<ServiceMetrics>(KZC_VERSION, options.analysisSlots);
    service->watcher_ = std::make_unique<Watcher>(*service);
    // The context holds plain pointers into the service. They stay valid when the service is
    // returned, since moving the unique_ptr does not move the object.
    ServiceContext& c = service->context_;
    c.db = service->db_.get();
    c.dataDir = options.dataDir;
    c.tokenTtlSeconds = options.tokenTtlSeconds;
    c.sessionTtlSeconds = options.sessionTtlSeconds;
    c.viewerTtlSeconds = options.viewerTtlSeconds;
    c.throttle = service->throttle_.get();
    c.analysisSlots = service->analysisSlots_.get();
    c.metrics = service->metrics_.get();
    // Expired tokens and sessions no longer sign in either way: a clean-up that failed waits for
    // the next start.
    if (auto dropped = service->db_->dropExpired(unixNow()); !dropped)
        kzc::Debug::log("expired tokens and sessions left for the next start: " + dropped.error());

    Service* self = service.get();
    if (options.serveMetrics) {
        // Separate limits keep scrapes from using up the main listener's connections. Both are 16,
        // so a single address may take them all.
        HttpLimits metricsLimits;
        metricsLimits.maxConnections = 16;
        metricsLimits.maxConnectionsPerAddress = 16;
        if (auto ok = service->metricsHttp_.start(
                options.metricsHost, options.metricsPort, metricsLimits, service->spoolDir_,
                [](const HttpRequest&) {
                    // Lets the headers pass but allows no body; metricsReply checks path and
                    // method itself.
                    return Admission{std::nullopt, 0};
                },
                [self](const HttpRequest& r) { return self->metricsReply(r); });
            !ok)
            return fail("--metrics-listen " + options.metricsHost + ":" +
                        std::to_string(options.metricsPort) + ": " + ok.error());
    }
    // A copy, so that the watcher can be added. The metrics listener is given none, and scrapes
    // therefore do not show up in the request counts.
    HttpLimits limits = options.limits;
    limits.observer = service->watcher_.get();
    if (auto ok = service->http_.start(
            options.host, options.port, limits, service->spoolDir_,
            [self](const HttpRequest& r) { return self->admit(r); },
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
    // Browsers generally refuse Secure cookies over plain http, so the flag follows the public
    // scheme and not the local listener, which may stand behind a proxy.
    c.secureCookies = c.publicBase.rfind("https://", 0) == 0;
    // Written only now because the port may have been picked by the system. A client reading it at
    // once may still get a 503 until the next step.
    if (auto written = records::writeFileAtomically(options.dataDir / "service.url", c.publicBase + "\n");
        !written)
        return fail(written.error());
    // Pairs with the acquire loads in admit and route: a thread that sees true also sees the
    // public base, base path and cookie flag written above.
    service->ready_.store(true, std::memory_order_release);
    kzc::Debug::log("kzc-service listening on " + options.host + ":" + std::to_string(service->http_.port()) +
                    ", base " + c.basePath);
    if (options.serveMetrics)
        kzc::Debug::log("metrics on http://" + options.metricsHost + ":" +
                        std::to_string(service->metricsHttp_.port()) + "/metrics");
    return service;
}

Service::~Service() {
    // The handlers reach the store and the context through raw pointers, so the listeners stop
    // before any member is destroyed.
    stop();
}

// With base "/kzc/", "/kzc/viewer/abc" becomes "/viewer/{id}", while "/kzc" lacks the final slash
// and becomes "other".
std::string Service::routeTemplate(const std::string& path) const {
    if (isHealthPath(path)) return "/health";
    if (path.compare(0, context_.basePath.size(), context_.basePath) != 0) return "other";
    const std::string rest = path.substr(context_.basePath.size());
    if (rest.empty()) return "/";
    if (rest == "member" || rest == "request" || rest == "list") return "/" + rest;
    if (rest.rfind("viewer/", 0) == 0) return "/viewer/{id}";
    return "other";
}

HttpResponse Service::metricsReply(const HttpRequest& request) {
    if (request.path != "/metrics") return jsonError(404, "页面不存在");
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse r = jsonError(405, "不支持的请求方法");
        r.headers.emplace_back("Allow", "GET, HEAD");
        return r;
    }
    // A store that does not answer is counted and reported, but the scrape still succeeds, so that
    // the outage can be seen in the metrics.
    const bool up = db_->answers();
    if (!up) metrics_->storeError("unreachable");
    struct statvfs fs {};
    const bool known = statvfs(spoolDir_.c_str(), &fs) == 0;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1,000,000 blocks of
    // 4096 are 4,096,000,000 bytes. Casting before multiplying avoids integer overflow; if statvfs
    // fails, both sizes are reported as 0.
    metrics_->scraped(up, known ? static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) : 0,
                      known ? static_cast<double>(fs.f_blocks) * static_cast<double>(fs.f_frsize) : 0);
    HttpResponse r;
    r.contentType = ServiceMetrics::kContentType;
    r.body = metrics_->text();
    return r;
}

bool Service::isHealthPath(const std::string& path) const {
    return path == "/health" || path == context_.basePath + "health";
}

Admission Service::admit(const HttpRequest& request) {
    // Forms (logins, the list page) are small; only uploads may be large.
    constexpr std::size_t kFormLimit = 64 * 1024;
    Admission a;
    a.maxBody = kFormLimit;
    if (!ready_.load(std::memory_order_acquire)) {
        a.refusal = jsonError(503, "服务正在启动");
        return a;
    }
    const std::string& path = request.path;
    // Passed for any method; route answers a wrong one with 405.
    if (isHealthPath(path)) return a;
    if (path.compare(0, context_.basePath.size(), context_.basePath) != 0) {
        a.refusal = jsonError(404, "页面不存在");
        return a;
    }
    // Other paths under the base, and wrong methods, go on with the form limit and get their 404
    // or 405 from route.
    if (request.method != "POST" || path.substr(context_.basePath.size()) != "request") return a;
    const std::string token(trimmed(request.header("api_token")));
    // An account with no use left still sends its body: the record may be one it has already
    // had analysed, whose result it gets again without a charge.
    Lookup<Account> account;
    // The store is asked for the token's digest, not the token; a blank token skips the query.
    if (!token.empty()) account = context_.db->accountByToken(tokenDigest(token), unixNow());
    // Tested before the missing account, so that a store failure does not tell a client with a
    // good token to sign in again.
    if (account.failed())
        a.refusal = storeUnavailable();
    else if (!account)
        a.refusal = jsonError(401, "登录已失效，请重新登录");
    a.maxBody = maxUpload_;
    return a;
}

// Repeats the readiness and base path checks instead of relying on admit, since both methods are
// public.
HttpResponse Service::route(const HttpRequest& request) {
    if (!ready_.load(std::memory_order_acquire)) return jsonError(503, "服务正在启动");
    const std::string& path = request.path;
    if (isHealthPath(path)) {
        if (request.method != "GET" && request.method != "HEAD") {
            HttpResponse r = jsonError(405, "不支持的请求方法");
            r.headers.emplace_back("Allow", "GET, HEAD");
            return r;
        }
        // For the load balancer: this instance is fit to serve when its database answers.
        if (!db_->answers()) {
            metrics_->storeError("unreachable");
            return jsonError(503, "数据库无响应");
        }
        HttpResponse ok;
        ok.body = R"({"code":200,"msg":"ok"})";
        return ok;
    }
    if (path.compare(0, context_.basePath.size(), context_.basePath) != 0)
        return jsonError(404, "页面不存在");
    const std::string rest = path.substr(context_.basePath.size());
    // HEAD takes the same way as GET through the handlers.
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
