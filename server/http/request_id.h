// The id that names one request in every log line it causes, on the balancer and on the
// instance, and in the reply's X-Request-Id header. A listed balancer's id is taken as it
// comes when it is plain; every other request gets a fresh one.
#pragma once

#include <string>
#include <string_view>

namespace kzc::server {

inline constexpr const char* kRequestIdHeader = "X-Request-Id";

// 16 random hexadecimal digits.
std::string newRequestId();
// Whether `id` may stand in a log line as it is: 1 to 64 of A-Z a-z 0-9 . _ : -
bool isPlainRequestId(std::string_view id);

// The id of the request the calling thread is working on ("" outside one); the server's
// threads each serve one connection at a time.
const std::string& currentRequestId();
class RequestIdScope {
  public:
    explicit RequestIdScope(const std::string& id);
    ~RequestIdScope();
    RequestIdScope(const RequestIdScope&) = delete;
    RequestIdScope& operator=(const RequestIdScope&) = delete;

  private:
    std::string previous_;
};

}  // namespace kzc::server
