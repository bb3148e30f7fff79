// The HTTP layer over GNU libmicrohttpd: a thread per connection, bounded connections, a
// per-connection timeout and a body limit counted as the bytes arrive (chunked bodies too).
// Handlers see whole requests and give whole responses.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/result.h"

struct MHD_Daemon;

namespace kzc::server {

struct HttpRequest {
    std::string method;
    std::string path;                            // as sent, without the query
    std::map<std::string, std::string> headers;  // names in lowercase; the first of repeated names
    std::string body;
    std::string clientAddress;  // from the socket, never from a header
    std::string header(const std::string& lowercaseName) const {
        auto it = headers.find(lowercaseName);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const std::string& lowercaseName) const { return headers.count(lowercaseName) > 0; }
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
    unsigned maxConnections = 64;
    unsigned timeoutSeconds = 30;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
  public:
    HttpServer() = default;
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // host is a dotted IPv4 address; port 0 takes a free port.
    Status start(const std::string& host, std::uint16_t port, const HttpLimits& limits, HttpHandler handler);
    std::uint16_t port() const { return port_; }
    void stop();

    // Internal: used by the libmicrohttpd callbacks.
    const HttpLimits& limits() const { return limits_; }
    const HttpHandler& handler() const { return handler_; }

  private:
    MHD_Daemon* daemon_ = nullptr;
    std::uint16_t port_ = 0;
    HttpLimits limits_;
    HttpHandler handler_;
};

}  // namespace kzc::server
