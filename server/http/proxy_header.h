// The PROXY header a balancer sends before the client's bytes, naming the client's address:
// the binary form (version 2) and the text form (version 1).
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <string_view>

namespace kzc::server {

// Longer headers (only TLVs make them long) are refused.
inline constexpr std::size_t kMaxProxyHeader = 4096;

struct ProxyHeader {
    enum class State { Incomplete, Invalid, Complete };
    State state = State::Incomplete;
    std::size_t length = 0;  // bytes of the header, when complete
    // False for a health check of the balancer itself (LOCAL, UNKNOWN) or an unspecified family:
    // the connection's own peer address stands.
    bool hasSource = false;
    sockaddr_storage source{};
    socklen_t sourceLength = 0;
};

// `received` is what has arrived of the connection so far.
ProxyHeader parseProxyHeader(std::string_view received);
// Whether `received` begins with (a prefix of at least 6 bytes of) either form's signature.
bool startsLikeProxyHeader(std::string_view received);

}  // namespace kzc::server
