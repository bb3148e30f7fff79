/*
 * Recognises and decodes the PROXY header at the start of a connection from the bytes received so
 * far. parseProxyHeader() compares them with the two signatures and hands over to parseV2() or
 * parseV1() once one has fully arrived. Nothing is remembered between calls: after an Incomplete
 * result the caller tries again with the same bytes and more behind them. A Complete result gives
 * the header's length, behind which the client's own bytes begin, and the source address when the
 * header names one.
 */
#include "server/http/proxy_header.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace kzc::server {
namespace {

using State = ProxyHeader::State;

// The length is given because the signature contains a zero byte, at which a plain literal would
// be cut to 4 characters.
constexpr std::string_view kSignatureV2("\r\n\r\n\0\r\nQUIT\n", 12);
constexpr std::string_view kSignatureV1("PROXY ");
// "PROXY TCP6 " + two full IPv6 addresses + two ports + "\r\n".
constexpr std::size_t kMaxV1 = 107;

ProxyHeader invalid() {
    ProxyHeader h;
    h.state = State::Invalid;
    return h;
}

// True when `received` is a prefix of `signature` or begins with it; `whole` says which.
bool agreesWith(std::string_view received, std::string_view signature, bool& whole) {
    // Received "PRO" agrees with "PROXY " on 3 characters and sets `whole` to false, so the caller
    // waits for more.
    const std::size_t n = std::min(received.size(), signature.size());
    whole = n == signature.size();
    return received.substr(0, n) == signature.substr(0, n);
}

std::uint16_t bigEndian16(std::string_view at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(at[0]) << 8) |
                                      static_cast<unsigned char>(at[1]));
}

template <class Sockaddr>
void setSource(ProxyHeader& h, const Sockaddr& sa) {
    std::memcpy(&h.source, &sa, sizeof sa);
    h.sourceLength = sizeof sa;
    h.hasSource = true;
}

void setSource4(ProxyHeader& h, const void* address, std::uint16_t portNetworkOrder) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    std::memcpy(&sa.sin_addr, address, 4);
    sa.sin_port = portNetworkOrder;
    setSource(h, sa);
}

void setSource6(ProxyHeader& h, const void* address, std::uint16_t portNetworkOrder) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    std::memcpy(&sa.sin6_addr, address, 16);
    sa.sin6_port = portNetworkOrder;
    setSource(h, sa);
}

// The TLVs after the addresses must fill the rest exactly; their contents are not used.
bool tlvsFit(std::string_view tlvs) {
    while (!tlvs.empty()) {
        if (tlvs.size() < 3) return false;
        // A TLV is one type byte, two length bytes and the value, so a length of 2 makes 5 bytes
        // to remove.
        const std::size_t length = bigEndian16(tlvs.substr(1));
        if (tlvs.size() - 3 < length) return false;
        tlvs.remove_prefix(3 + length);
    }
    return true;
}

ProxyHeader parseV2(std::string_view received) {
    if (received.size() < 16) return {};
    const auto versionCommand = static_cast<unsigned char>(received[12]);
    const auto family = static_cast<unsigned char>(received[13]);
    // The length field counts what follows the 16 fixed bytes: 12, for two IPv4 addresses and
    // their ports, makes 28 in all.
    const std::size_t length = 16 + std::size_t{bigEndian16(received.substr(14))};
    // Tested before the rest has arrived, so a header that is too long is refused without waiting
    // for its bytes.
    if ((versionCommand >> 4) != 2 || (versionCommand & 0x0f) > 1 || length > kMaxProxyHeader)
        return invalid();
    if (received.size() < length) return {};
    ProxyHeader h;
    h.state = State::Complete;
    h.length = length;
    const std::string_view body = received.substr(16, length - 16);
    // LOCAL: the balancer speaks for itself; whatever follows is skipped.
    if ((versionCommand & 0x0f) == 0) return h;
    const unsigned addressFamily = family >> 4, transport = family & 0x0f;
    if (addressFamily == 0) return h;
    if (transport != 1) return invalid();  // only streams carry HTTP
    // Two addresses, then two 2-byte ports: 4 + 4 + 2 + 2 = 12 for IPv4 and 16 + 16 + 2 + 2 = 36
    // for IPv6.
    std::size_t addresses = 0;
    if (addressFamily == 1)
        addresses = 12;
    else if (addressFamily == 2)
        addresses = 36;
    else
        return invalid();  // a local socket's path is no client address
    if (body.size() < addresses || !tlvsFit(body.substr(addresses))) return invalid();
    std::uint16_t port = 0;
    if (addressFamily == 1) {
        // The source port comes after both addresses and is already in network byte order, so it
        // is copied unconverted.
        std::memcpy(&port, body.data() + 8, 2);
        setSource4(h, body.data(), port);
    } else {
        std::memcpy(&port, body.data() + 32, 2);
        setSource6(h, body.data(), port);
    }
    return h;
}

bool parsePort(std::string_view text, std::uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
    // "0" passes, "080" does not.
    if (text.size() > 1 && text[0] == '0') return false;
    port = htons(static_cast<std::uint16_t>(value));
    return true;
}

ProxyHeader parseV1(std::string_view received) {
    const std::size_t newline = received.find('\n');
    if (newline == std::string_view::npos) return received.size() >= kMaxV1 ? invalid() : ProxyHeader{};
    // The signature has matched, so `newline` is at least 6 and the index before it is valid. A
    // '\r' there can only lie behind the signature, which keeps the subtraction for `rest` from
    // wrapping.
    if (newline + 1 > kMaxV1 || received[newline - 1] != '\r') return invalid();
    const std::size_t end = newline - 1;
    ProxyHeader h;
    h.state = State::Complete;
    h.length = end + 2;
    std::string_view rest = received.substr(kSignatureV1.size(), end - kSignatureV1.size());
    // UNKNOWN may be followed by anything up to the line's end.
    if (rest == "UNKNOWN" || rest.starts_with("UNKNOWN ")) return h;
    std::string_view fields[5];
    for (std::size_t i = 0; i < 5; ++i) {
        const std::size_t space = rest.find(' ');
        // The first four fields must end at a space and the fifth must not, so both missing and
        // surplus fields are refused.
        if ((space == std::string_view::npos) != (i == 4)) return invalid();
        fields[i] = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    const bool v4 = fields[0] == "TCP4";
    if (!v4 && fields[0] != "TCP6") return invalid();
    const int family = v4 ? AF_INET : AF_INET6;
    unsigned char source[16], destination[16];
    std::uint16_t sourcePort = 0, destinationPort = 0;
    // The destination is only checked for its form; just the source is passed on.
    if (inet_pton(family, std::string(fields[1]).c_str(), source) != 1 ||
        inet_pton(family, std::string(fields[2]).c_str(), destination) != 1 ||
        !parsePort(fields[3], sourcePort) || !parsePort(fields[4], destinationPort))
        return invalid();
    if (v4)
        setSource4(h, source, sourcePort);
    else
        setSource6(h, source, sourcePort);
    return h;
}

}  // namespace

ProxyHeader parseProxyHeader(std::string_view received) {
    bool whole = false;
    // The signatures differ in their first byte, so received bytes can agree with only one of
    // them. With nothing received yet, the answer is Incomplete.
    if (agreesWith(received, kSignatureV2, whole)) return whole ? parseV2(received) : ProxyHeader{};
    if (agreesWith(received, kSignatureV1, whole)) return whole ? parseV1(received) : ProxyHeader{};
    return invalid();
}

bool startsLikeProxyHeader(std::string_view received) {
    bool whole = false;
    // Fewer than six bytes give false. Six are the whole text signature, but only the first half
    // of the binary one.
    const std::string_view head = received.substr(0, kSignatureV1.size());
    return head.size() == kSignatureV1.size() &&
           (agreesWith(head, kSignatureV2, whole) || agreesWith(head, kSignatureV1, whole));
}

}  // namespace kzc::server
