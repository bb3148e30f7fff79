/*
 * Decides whether a socket address belongs to a configured list of addresses and CIDR ranges.
 * parse() turns each comma-separated item into a Range of raw address bytes and a prefix length, a
 * lone address taking the full length of its family. contains() finds the same raw bytes in the
 * peer's address and lets matches() compare the leading bits with the ranges of that family.
 */
#include "server/http/peer_list.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace kzc::server {
namespace {

bool matches(const std::uint8_t* a, const std::uint8_t* b, unsigned prefix) {
    const unsigned whole = prefix / 8, rest = prefix % 8;
    if (std::memcmp(a, b, whole) != 0) return false;
    // Must return here: for a full-length prefix, a[whole] would lie past the end of the address.
    if (rest == 0) return true;
    // With prefix 20, whole is 2 and rest is 4, so the mask 0xf0 compares the upper half of the
    // third byte.
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

Result<PeerList> PeerList::parse(const std::string& text) {
    PeerList list;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(at, comma - at);
        at = comma + 1;
        const std::size_t slash = item.find('/');
        const std::string host = item.substr(0, slash);
        Range r;
        if (inet_pton(AF_INET, host.c_str(), r.bytes.data()) == 1) {
            r.prefix = 32;
        } else if (inet_pton(AF_INET6, host.c_str(), r.bytes.data()) == 1) {
            r.v6 = true;
            r.prefix = 128;
        } else {
            return fail("not an address or address range: \"" + item + "\"");
        }
        if (slash != std::string::npos) {
            const std::string bits = item.substr(slash + 1);
            unsigned prefix = 0;
            const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
            // r.prefix still holds the family's full length here, 32 or 128, which is the upper
            // bound.
            if (bits.empty() || ec != std::errc() || end != bits.data() + bits.size() || prefix > r.prefix)
                return fail("not a prefix length from 0 to " + std::to_string(r.prefix) + ": \"" + item +
                            "\"");
            r.prefix = prefix;
        }
        list.ranges_.push_back(r);
    }
    // A trailing comma puts `at` at the end of the text, so the loop stops without seeing the
    // empty item behind it.
    if (!text.empty() && (text.back() == ',' || list.ranges_.empty()))
        return fail("empty address in the list");
    return list;
}

bool PeerList::contains(const sockaddr* address) const {
    const std::uint8_t* bytes = nullptr;
    bool v6 = false;
    if (address->sa_family == AF_INET) {
        bytes =
            reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        bytes = reinterpret_cast<const std::uint8_t*>(in6);
        v6 = !IN6_IS_ADDR_V4MAPPED(in6);
        // The IPv4 address sits in the last 4 of the 16 bytes.
        if (!v6) bytes += 12;
    } else {
        return false;
    }
    for (const Range& r : ranges_)
        if (r.v6 == v6 && matches(bytes, r.bytes.data(), r.prefix)) return true;
    return false;
}

}  // namespace kzc::server
