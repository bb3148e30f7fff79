/*
 * Serves HTTP through libmicrohttpd, which calls onRequest several times for one request: first
 * with the headers, then for each piece of the body, and at last with no data. A Pending held in
 * the request's state pointer carries what was gathered from one call to the next, until
 * onCompleted deletes it. The last call gives the whole request to the handler and queues its
 * reply.
 */
#include "server/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "platform/json/json.h"

namespace kzc::server {
namespace {

// What one request collects between the callbacks.
struct Pending {
    HttpRequest request;
    // Goes on counting the bytes that are dropped, so it can exceed the size of the stored body.
    std::size_t received = 0;
    bool tooLarge = false;
};

// std::tolower is undefined for negative values, so each byte goes through unsigned char first.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// emplace keeps the first value of a repeated name, and since names are lowercased first, "Host"
// and "HOST" count as the same one.
MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(cls);
    if (key) headers->emplace(lower(key), value ? value : "");
    return MHD_YES;
}

// Gives "?" when the library has no address or its family is neither IPv4 nor IPv6.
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

MHD_Result send(MHD_Connection* connection, const HttpResponse& reply) {
    // The library may still be sending after this function returns and the reply is gone, so it
    // must copy the body.
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Drops only this function's reference; a queued response keeps its own until it is sent.
    MHD_destroy_response(response);
    return queued;
}

// A declared length over the limit is refused before any of the body is read.
bool declaredTooLarge(const HttpRequest& request, std::size_t limit) {
    // A length that is not wholly a number counts as too large: "12a" stops before its end, and a
    // value beyond 64 bits sets ec. Without the header, as with chunked bodies, the count in
    // onRequest decides.
    std::string length = request.header("content-length");
    if (length.empty()) return false;
    unsigned long long n = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    return ec != std::errc() || end != length.data() + length.size() || n > limit;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* uploadData, size_t* uploadDataSize, void** state) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* pending = static_cast<Pending*>(*state);
    if (!pending) {
        auto fresh = std::make_unique<Pending>();
        fresh->request.method = method ? method : "";
        fresh->request.path = url ? url : "";
        fresh->request.clientAddress = socketAddress(connection);
        // The headers must be collected before declaredTooLarge, which looks up Content-Length
        // among them.
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &fresh->request.headers);
        if (declaredTooLarge(fresh->request, server->limits().maxBody)) {
            *state = fresh.release();
            return send(connection, jsonError(413, "请求内容过大"));
        }
        *state = fresh.release();
        return MHD_YES;
    }
    if (*uploadDataSize != 0) {
        // libmicrohttpd takes a reply only before or after the body, so a body that grows
        // past the limit is counted and dropped to its end and refused then; one that goes on
        // past four times the limit has its connection closed.
        const std::size_t limit = server->limits().maxBody;
        // With the default limit of 16 MiB, a body is dropped once it passes 16 MiB and its
        // connection closed once it passes 64 MiB.
        pending->received += *uploadDataSize;
        if (pending->received > limit) {
            if (!pending->tooLarge) {
                pending->tooLarge = true;
                // The swap frees the buffer at once, where clear() would keep its capacity.
                std::string().swap(pending->request.body);
            }
            *uploadDataSize = 0;
            return pending->received > 4 * limit ? MHD_NO : MHD_YES;
        }
        // Setting the size to 0 afterwards tells the library that the whole piece was consumed.
        pending->request.body.append(uploadData, *uploadDataSize);
        *uploadDataSize = 0;
        return MHD_YES;
    }
    if (pending->tooLarge) return send(connection, jsonError(413, "请求内容过大"));
    HttpResponse reply;
    // An exception must not travel through the C library's frames, so each one ends here as a 500.
    try {
        reply = server->handler()(pending->request);
    } catch (...) {
        reply = jsonError(500, "服务器内部错误");
    }
    return send(connection, reply);
}

void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<Pending*>(*state);
    *state = nullptr;
}

}  // namespace

HttpResponse jsonError(int status, std::string_view msg) {
    json::Json body;
    body["code"] = status;
    body["msg"] = std::string(msg);
    HttpResponse r;
    r.status = status;
    r.body = json::toCompact(body);
    return r;
}

HttpServer::~HttpServer() {
    stop();
}

Status HttpServer::start(const std::string& host, std::uint16_t port, const HttpLimits& limits,
                         HttpHandler handler) {
    if (daemon_) return fail("already listening");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return fail("not an IPv4 address: " + host);
    // Set before the daemon starts, because a connection thread may read both before
    // MHD_start_daemon returns.
    limits_ = limits;
    handler_ = std::move(handler);
    // The options are variadic, so nothing converts them: the casts give each number the type its
    // option expects, and MHD_OPTION_END closes the list.
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_AUTO | MHD_USE_ERROR_LOG, 0,
        nullptr, nullptr, &onRequest, this, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(limits.maxConnections), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits.timeoutSeconds), MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024), MHD_OPTION_END);
    if (!daemon_) return fail("cannot listen on " + host + ":" + std::to_string(port));
    // With port 0 the system picks the port, so the real one is asked of the daemon.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : port;
    return Ok{};
}

// May be called again: once daemon_ is null it does nothing, and start() is accepted anew.
void HttpServer::stop() {
    if (daemon_) MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

}  // namespace kzc::server
