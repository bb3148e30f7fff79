/*
 * Runs the HTTP service on libmicrohttpd, with the screen accepting the sockets and handing them
 * to the library. For each request the library calls onRequest first with the headers, then with
 * each piece of the body, then once more at its end; a Pending object carries the state between
 * these calls until onCompleted deletes it. The gate decides at the first call, the handler runs
 * at the last, and replies leave through send(), which also reports them. Internals is shared by
 * all connection threads through a raw pointer, so start() builds it before the library runs and
 * stop() frees it after the library has ended.
 */
#include "server/http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/base/debug_log.h"
#include "platform/json/json.h"
#include "server/http/connection_screen.h"
#include "server/http/connection_watch.h"
#include "server/http/request_body.h"
#include "server/http/request_id.h"
#include "server/http/spool_pages.h"

namespace kzc::server {

// Pending objects refer to bodyBudget, and onBodyRead hooks to the whole struct, so it has to stay
// in place while any request is alive.
struct HttpServer::Internals {
    explicit Internals(std::size_t bodyMemory) : bodyBudget(bodyMemory) {}
    HttpLimits limits;
    BodyMemoryBudget bodyBudget;
    SpoolPageDropper pageDropper;
    std::filesystem::path spoolDir;
    HttpGate gate;
    HttpHandler handler;
    std::unique_ptr<ConnectionWatch> watch;
    std::unique_ptr<ConnectionScreen> screen;
};

namespace {

using Internals = HttpServer::Internals;

// What one request collects between the callbacks.
struct Pending {
    // The budget is shared between requests, so how much of one body fits in memory depends on the
    // others being received.
    Pending(const std::filesystem::path& spoolDir, BodyMemoryBudget& budget) : body(spoolDir, &budget) {}
    HttpRequest request;
    RequestBody body;
    // The smaller of the gate's limit and the server's, fixed at the headers.
    std::size_t maxBody = 0;
    // Counts dropped bytes too; the cut-off for oversized bodies depends on that.
    std::size_t received = 0;
    std::size_t held = 0;  // of `received`, what `body` keeps
    std::chrono::steady_clock::time_point headersAt = std::chrono::steady_clock::now();
    // Starts equal to headersAt, so a request refused at its headers reports zero seconds of
    // receiving.
    std::chrono::steady_clock::time_point bodyAt = headersAt;
    // Once this or spoolFailed is set it stays set: later pieces are dropped, and the flag picks
    // the reply when the body ends.
    bool tooLarge = false;
    bool spoolFailed = false;
};

// Takes each character as unsigned char because std::tolower is undefined for negative values,
// which bytes above 127 would be where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Called by the library for each header. emplace leaves an existing entry alone, which is how the
// first of repeated names wins, and a header without a value is stored as an empty string. MHD_YES
// asks for the next one.
MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
    if (key) headers->emplace(lower(key), value ? value : "");
    return MHD_YES;
}

// Gives the address the screen passed along with the socket, which may come from a PROXY header.
// Without an address, or for a family other than IPv4 and IPv6, the result is "?".
std::string socketAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) return "?";
    char text[INET6_ADDRSTRLEN] = "?";
    const sockaddr* sa = info->client_addr;
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return text;
}

// Every 5xx reply leaves a log line: what was asked, by whom, and why it failed.
void logServerError(const HttpRequest& request, const HttpResponse& reply) {
    if (reply.status < 500) return;
    std::string why = reply.body;
    // A reply made by jsonError is logged by its message alone; a body that is not JSON, or has no
    // string "msg", is logged whole.
    if (auto j = json::parse(reply.body); j && j->contains("msg") && (*j)["msg"].is_string())
        why = (*j)["msg"].get<std::string>();
    kzc::Debug::log("reply " + std::to_string(reply.status) + " to " + request.method + " " + request.path +
                    " from " + request.clientAddress + ": " + why);
}

// Whether the connection's socket peer (not the address a PROXY header named) is a listed balancer.
bool fromBalancer(MHD_Connection* connection, const PeerList& balancers) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return false;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // The kernel is asked for the peer, since the library's own record holds whatever address the
    // screen handed over. If the peer can't be read, the connection doesn't count as a balancer's.
    if (::getpeername(info->connect_fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    return balancers.contains(reinterpret_cast<const sockaddr*>(&peer));
}

// Keeps a given ID if it is plain and comes from a listed balancer, so that a direct client can't
// choose the ID its request is logged under. The system call in fromBalancer comes last and is
// skipped when the header is absent or not plain.
std::string requestIdOf(MHD_Connection* connection, const HttpRequest& request, const PeerList& balancers) {
    std::string given = request.header("x-request-id");
    if (!given.empty() && isPlainRequestId(given) && fromBalancer(connection, balancers)) return given;
    return newRequestId();
}

// Tells the observer that this request's bytes are gone. Zeroing `held` makes a second call
// harmless: a body dropped halfway with 70000 bytes held reports -70000 once, though onCompleted
// calls this again.
void releaseHeld(Internals& server, Pending& pending) {
    if (pending.held == 0) return;
    server.limits.observer->bodyBytesHeld(-static_cast<std::int64_t>(pending.held));
    pending.held = 0;
}

// The way out for refusals and handled requests alike, so logging, metrics and the fixed headers
// are the same for both.
MHD_Result send(Internals& server, MHD_Connection* connection, Pending& pending, const HttpResponse& reply) {
    const HttpRequest& request = pending.request;
    logServerError(request, reply);
    const auto now = std::chrono::steady_clock::now();
    // With headers complete at 10.0 s, the body at 10.5 s and the reply ready at 10.8 s, the
    // observer gets 0.8 and 0.5.
    server.limits.observer->requestDone(
        request, reply, std::chrono::duration<double>(now - pending.headersAt).count(),
        std::chrono::duration<double>(pending.bodyAt - pending.headersAt).count());
    // The library must copy the body, because the reply belongs to the caller and is gone before
    // the library has finished sending it.
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    // One request per connection: a follow-up request on a kept connection would be read by
    // the library alone, past the head check that answers malformed heads in JSON.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_add_response_header(response, kRequestIdHeader, request.requestId.c_str());
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Gives up this function's reference; a queued response is kept alive by the library until it
    // is sent.
    MHD_destroy_response(response);
    return queued;
}

// The declared length, when there is one and it is a number.
std::optional<unsigned long long> declaredLength(const HttpRequest& request) {
    std::string length = request.header("content-length");
    unsigned long long n = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    // The whole text has to be digits: "12a" stops early, "-5" doesn't parse as unsigned, and a
    // number too large for the type sets ec. Each of these gives nullopt.
    if (length.empty() || ec != std::errc() || end != length.data() + length.size()) return std::nullopt;
    return n;
}

// A declared length over the limit is refused before any of the body is read.
bool declaredTooLarge(const HttpRequest& request, std::size_t limit) {
    // A chunked body declares no length; it passes here and is measured as it arrives.
    if (request.header("content-length").empty()) return false;
    auto n = declaredLength(request);
    // A length that is present but unreadable is refused like one that is too large. With a limit
    // of 16777216, exactly that length passes and 16777217 does not.
    return !n || *n > limit;
}

// A null *state marks the first call for a request, and a size of zero on a later call marks the
// end of the body. Returning MHD_NO closes the connection without a reply.
MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* uploadData, size_t* uploadDataSize, void** state) {
    auto* server = static_cast<Internals*>(cls);
    auto* pending = static_cast<Pending*>(*state);
    if (!pending) {
        auto fresh = std::make_unique<Pending>(server->spoolDir, server->bodyBudget);
        fresh->request.method = method ? method : "";
        fresh->request.path = url ? url : "";
        fresh->request.clientAddress = socketAddress(connection);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &fresh->request.headers);
        // Needs the headers collected just above.
        fresh->request.requestId = requestIdOf(connection, fresh->request, server->limits.proxyFrom);
        server->watch->headersDone(connection);
        // Ownership moves to the library's state slot before anything can refuse the request, so
        // onCompleted frees refused requests as well.
        pending = fresh.release();
        *state = pending;
        const RequestIdScope scope(pending->request.requestId);
        Admission admission;
        // An exception must not travel into the C library that called this function. A gate that
        // throws refuses the request rather than letting it through.
        try {
            admission = server->gate(pending->request);
        } catch (...) {
            admission.refusal = jsonError(500, "服务器内部错误");
        }
        // The gate can lower the server's limit but not raise it: 64 MiB from the gate under a 16
        // MiB server gives 16 MiB. An Admission left at its default allows no body at all.
        pending->maxBody = std::min(admission.maxBody, server->limits.maxBody);
        if (!admission.refusal && declaredTooLarge(pending->request, pending->maxBody))
            admission.refusal = jsonError(413, "请求内容过大");
        if (admission.refusal) {
            // Answered at the headers: none of the body is read or kept.
            server->watch->answering(connection);
            return send(*server, connection, *pending, *admission.refusal);
        }
        // The body learns its size in advance when it is declared; by now that size is known to be
        // within maxBody.
        if (auto length = declaredLength(pending->request); length && *length > 0)
            pending->body.expect(static_cast<std::size_t>(*length));
        return MHD_YES;
    }
    // The scope of the first call ended when it returned, so each later call opens its own.
    const RequestIdScope scope(pending->request.requestId);
    if (*uploadDataSize != 0) {
        // libmicrohttpd takes a reply only before or after the body, so a body that grows
        // past the limit is counted and dropped to its end and refused then; one that goes on
        // past four times the limit has its connection closed.
        const std::size_t size = *uploadDataSize;
        *uploadDataSize = 0;
        // Bytes about to be dropped are reported too, since the client is still sending them.
        server->watch->bodyBytes(connection, size);
        pending->received += size;
        // For a limit of 1 MiB the connection is closed once more than 4198400 bytes have come.
        // The added 4096 leaves some room when the limit is zero.
        if (pending->tooLarge || pending->spoolFailed)
            return pending->received > 4 * pending->maxBody + 4096 ? MHD_NO : MHD_YES;
        if (pending->received > pending->maxBody) {
            pending->tooLarge = true;
            // Lets go of what was stored right away, as the rest of an oversized body may take
            // long to arrive.
            pending->body.discard();
            releaseHeld(*server, *pending);
            return MHD_YES;
        }
        if (auto ok = pending->body.append(std::string_view(uploadData, size)); !ok) {
            kzc::Debug::log("request body from " + pending->request.clientAddress +
                            " dropped: " + ok.error());
            pending->spoolFailed = true;
            pending->body.discard();
            releaseHeld(*server, *pending);
            return MHD_YES;
        }
        // Counted after append succeeded, so that releaseHeld later subtracts exactly what was
        // added.
        pending->held += size;
        server->limits.observer->bodyBytesHeld(static_cast<std::int64_t>(size));
        return MHD_YES;
    }
    // Reached at the end of the body, and also for requests that have none.
    pending->bodyAt = std::chrono::steady_clock::now();
    server->watch->answering(connection);
    if (pending->tooLarge) return send(*server, connection, *pending, jsonError(413, "请求内容过大"));
    if (pending->spoolFailed)
        return send(*server, connection, *pending, jsonError(503, "服务器暂时无法接收"));
    // Has to succeed before view() is used below.
    if (auto ok = pending->body.finish(); !ok) {
        kzc::Debug::log("request body from " + pending->request.clientAddress + " unreadable: " + ok.error());
        return send(*server, connection, *pending, jsonError(503, "服务器暂时无法接收"));
    }
    pending->request.body = pending->body.view();
    // The hook captures raw pointers, which hold during the handler call because `pending` lives
    // until onCompleted. It is cleared afterwards.
    pending->request.onBodyRead = [server, pending] { server->pageDropper.add(pending->body); };
    HttpResponse reply;
    // Like the gate, the handler must not throw into the library. The exception's text goes to the
    // log, and the client gets a general message.
    try {
        reply = server->handler(pending->request);
    } catch (const std::exception& e) {
        kzc::Debug::log(std::string("handler failed: ") + e.what());
        reply = jsonError(500, "服务器内部错误");
    } catch (...) {
        reply = jsonError(500, "服务器内部错误");
    }
    // The reply is copied out; the body is not needed while it is sent.
    server->pageDropper.remove(pending->body);
    // send() passes this request to the observer, so the view and the hook are cleared before the
    // memory they refer to is released.
    pending->request.body = {};
    pending->request.onBodyRead = nullptr;
    pending->body.discard();
    return send(*server, connection, *pending, reply);
}

// Runs however the request ended, including when the client left in the middle of a body; the
// bytes still counted as held are given back here.
void onCompleted(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
    auto* server = static_cast<Internals*>(cls);
    if (auto* pending = static_cast<Pending*>(*state)) {
        releaseHeld(*server, *pending);
        delete pending;
    }
    *state = nullptr;
    server->watch->requestDone(connection);
}

// Called when a connection starts and when it closes. Both the watch and the screen must hear of
// the closing, since each is told separately.
void onConnection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<Internals*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        server->watch->closed(connection);
        server->screen->closed(socketAddress(connection));
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) server->watch->opened(connection, info->connect_fd, socketAddress(connection));
}

}  // namespace

// A local static is built on first use, so the default value in HttpLimits works even during
// static initialisation elsewhere.
HttpObserver& unobserved() {
    static HttpObserver none;
    return none;
}

// The status goes into both the reply line and the body, and the content type is the JSON default
// of HttpResponse.
HttpResponse jsonError(int status, std::string_view msg) {
    json::Json body;
    body["code"] = status;
    body["msg"] = std::string(msg);
    HttpResponse r;
    r.status = status;
    r.body = json::toCompact(body);
    return r;
}

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
    stop();
}

// The order matters: the library needs Internals for its callbacks, and the screen needs the
// running library to hand sockets to. A failed start leaves nothing behind, so start() can be
// called again.
Status HttpServer::start(const std::string& host, std::uint16_t port, const HttpLimits& limits,
                         const std::filesystem::path& spoolDir, HttpGate gate, HttpHandler handler) {
    if (daemon_) return fail("already listening");
    internals_ = std::make_unique<Internals>(limits.bodyMemory);
    internals_->limits = limits;
    internals_->spoolDir = spoolDir;
    internals_->gate = std::move(gate);
    internals_->handler = std::move(handler);
    WatchLimits watch;
    watch.header = std::chrono::seconds(limits.headerSeconds);
    watch.minBodyBytesPerSecond = limits.minBodyBytesPerSecond;
    watch.bodyGrace = std::chrono::seconds(limits.bodyGraceSeconds);
    watch.observer = limits.observer;
    internals_->watch = std::make_unique<ConnectionWatch>(watch);
    // The connections come from the screen, which listens, so the library opens no socket.
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_AUTO | MHD_USE_ERROR_LOG |
            MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC,
        0, nullptr, nullptr, &onRequest, internals_.get(), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(limits.maxConnections + kRoomInFlight), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        static_cast<unsigned>(limits.maxConnectionsPerAddress), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits.idleSeconds), MHD_OPTION_NOTIFY_COMPLETED, &onCompleted,
        internals_.get(), MHD_OPTION_NOTIFY_CONNECTION, &onConnection, internals_.get(),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024), MHD_OPTION_END);
    // No connection can have arrived yet, so dropping Internals is enough.
    if (!daemon_) {
        internals_.reset();
        return fail("cannot start the HTTP server");
    }
    ScreenLimits screen;
    screen.head.maxBody = limits.maxBody;
    // The library was given kRoomInFlight more than this, so the screen reaches the total limit
    // first.
    screen.maxConnections = limits.maxConnections;
    screen.maxConnectionsPerAddress = limits.maxConnectionsPerAddress;
    screen.header = std::chrono::seconds(limits.headerSeconds);
    screen.proxyFrom = limits.proxyFrom;
    screen.observer = limits.observer;
    // Plain copies for the callbacks below; they stay valid because stop() stops the screen before
    // the library and the watch go.
    MHD_Daemon* daemon = daemon_;
    ConnectionWatch* watcher = internals_->watch.get();
    internals_->screen = std::make_unique<ConnectionScreen>(
        screen,
        [daemon](int fd, const sockaddr* address, unsigned length) {
            return MHD_add_connection(daemon, fd, address, length) == MHD_YES;
        },
        [watcher](std::chrono::steady_clock::time_point than) { return watcher->cutForRoom(than); });
    // The library is already running here, so the full stop() is needed to undo the start.
    if (auto ok = internals_->screen->listen(host, port); !ok) {
        stop();
        return ok;
    }
    // Read back from the screen because port 0 lets the system choose.
    port_ = internals_->screen->port();
    return Ok{};
}

// May be called repeatedly, or without a successful start; the destructor relies on this.
void HttpServer::stop() {
    // No more connections are handed over once the library stops.
    if (internals_ && internals_->screen) internals_->screen->stop();
    if (daemon_) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    // Comes last: callbacks can use Internals until MHD_stop_daemon has ended the library's
    // threads.
    internals_.reset();
}

}  // namespace kzc::server
