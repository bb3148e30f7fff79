// The PROXY header parser on any bytes: it never reads past what it was given, a complete header
// is never longer than the input or the cap, and a named source is an IPv4 or IPv6 address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/http/proxy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto h = kzc::server::parseProxyHeader(input);
    if (h.state == kzc::server::ProxyHeader::State::Complete) {
        if (h.length == 0 || h.length > size || h.length > kzc::server::kMaxProxyHeader) __builtin_trap();
        if (h.hasSource && h.source.ss_family != AF_INET && h.source.ss_family != AF_INET6) __builtin_trap();
        // The same header with more behind it reads alike.
        if (kzc::server::parseProxyHeader(input.substr(0, h.length)).length != h.length) __builtin_trap();
    }
    (void)kzc::server::startsLikeProxyHeader(input);
    return 0;
}
