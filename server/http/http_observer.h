// What the HTTP layer tells whoever watches it (the service's metrics and request log): the
// connections it holds and refuses, the body bytes it holds while they arrive, and each
// answered request. Calls come from the server's threads at once; an observer must take them
// so.
#pragma once

#include <cstdint>

namespace kzc::server {

struct HttpRequest;
struct HttpResponse;

enum class RefusedBecause { TooManyConnections, TooManyFromAddress, HeaderDeadline, SlowBody };

class HttpObserver {
  public:
    virtual ~HttpObserver() = default;
    virtual void connectionOpened() {}
    virtual void connectionClosed() {}
    virtual void connectionRefused(RefusedBecause) {}
    // Body bytes received and not yet let go (in memory or in a spool file); negative when let go.
    virtual void bodyBytesHeld(std::int64_t) {}
    // `seconds` from the end of the request's headers to its reply being queued; `receiveSeconds`
    // of these went on reading the body.
    virtual void requestDone(const HttpRequest&, const HttpResponse&, double /*seconds*/,
                             double /*receiveSeconds*/) {}
};

// The observer of a server nobody watches.
HttpObserver& unobserved();

}  // namespace kzc::server
