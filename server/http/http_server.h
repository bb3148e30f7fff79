// The HTTP layer over GNU libmicrohttpd: a thread per connection, a total and a per-address
// connection limit, a header block that must arrive within a fixed time from the connection's
// start, bodies that must keep a minimum rate, and a body limit counted as the bytes arrive
// (chunked bodies too). A gate sees each request's headers before any of its body is read and
// may refuse it there. Small bodies are kept in memory; larger ones go to an unnamed temporary
// file in the spool folder and are handed to the handler mapped read-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "server/http/http_observer.h"
#include "server/http/peer_list.h"

struct MHD_Daemon;

namespace kzc::server {

struct HttpRequest {
    std::string method;
    std::string path;                            // as sent, without the query
    std::map<std::string, std::string> headers;  // names in lowercase; the first of repeated names
    std::string_view body;                       // valid while the handler runs
    std::string
        clientAddress;      // the socket's, or a listed balancer's PROXY header's; never from an HTTP header
    std::string requestId;  // a listed balancer's X-Request-Id when plain, else a fresh one
    std::string header(const std::string& lowercaseName) const {
        auto it = headers.find(lowercaseName);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const std::string& lowercaseName) const { return headers.count(lowercaseName) > 0; }
    // The handler has read the body and goes on to wait for something else (the store): from
    // now on a spooled body's pages are kept out of the resident set; `body` stays valid.
    void bodyRead() const {
        if (onBodyRead) onBodyRead();
    }
    std::function<void()> onBodyRead;  // set by the server
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A refusal as every endpoint gives it: {"code": status, "msg": text} with that status.
HttpResponse jsonError(int status, std::string_view msg);

struct HttpLimits {
    std::size_t maxBody = 16u * 1024u * 1024u;
    // Bytes the bodies being received and handled may hold in memory together; the bodies that
    // do not fit are written to the spool folder.
    std::size_t bodyMemory = 32u * 1024u * 1024u;
    unsigned maxConnections = 512;
    unsigned maxConnectionsPerAddress = 32;
    // From the connection's start (or the end of its previous request) to the end of the
    // header block; each byte does not restart it.
    unsigned headerSeconds = 10;
    // After the first `bodyGraceSeconds` of a body, at least this many bytes a second on average.
    std::size_t minBodyBytesPerSecond = 16 * 1024;
    unsigned bodyGraceSeconds = 2;
    // Idle time while a reply is being sent.
    unsigned idleSeconds = 30;
    // Balancers whose connections begin with a PROXY header naming the client; the client's
    // address then stands for the connection's everywhere.
    PeerList proxyFrom;
    // Told of connections, held bodies and answered requests; must outlive the server.
    HttpObserver* observer = &unobserved();
};

// What the gate decides at the headers: a refusal, or the body limit for this request.
struct Admission {
    std::optional<HttpResponse> refusal;
    std::size_t maxBody = 0;
};

using HttpGate = std::function<Admission(const HttpRequest&)>;
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
  public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // host is a dotted IPv4 address; port 0 takes a free port. Bodies over 64 KiB are spooled
    // to unnamed files in `spoolDir`.
    Status start(const std::string& host, std::uint16_t port, const HttpLimits& limits,
                 const std::filesystem::path& spoolDir, HttpGate gate, HttpHandler handler);
    std::uint16_t port() const { return port_; }
    void stop();

    struct Internals;  // shared with the libmicrohttpd callbacks

  private:
    MHD_Daemon* daemon_ = nullptr;
    std::uint16_t port_ = 0;
    std::unique_ptr<Internals> internals_;
};

}  // namespace kzc::server
