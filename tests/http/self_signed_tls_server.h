// An HTTPS listener on 127.0.0.1 with a freshly made self-signed certificate, which no client that
// checks certificates may trust. Counts the requests that got through the handshake.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kzc::http::testing {

class SelfSignedTlsServer {
  public:
    SelfSignedTlsServer();
    ~SelfSignedTlsServer();
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    int handshakes() const { return handshakes_; }

  private:
    void serve();

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    void* context_ = nullptr;  // SSL_CTX
    std::atomic<bool> stopping_{false};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

}  // namespace kzc::http::testing
