// The peers whose connections begin with a PROXY header naming the client: the balancers, as
// addresses or CIDR ranges, IPv4 and IPv6 ("10.0.0.5,10.0.1.0/24,fd00::/8").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/result.h"

struct sockaddr;

namespace kzc::server {

class PeerList {
  public:
    // Empty text: no peer is listed.
    static Result<PeerList> parse(const std::string& text);
    bool empty() const { return ranges_.empty(); }
    // An IPv4-mapped IPv6 address matches the IPv4 ranges.
    bool contains(const sockaddr* address) const;

  private:
    struct Range {
        bool v6 = false;
        std::array<std::uint8_t, 16> bytes{};
        unsigned prefix = 0;
    };
    std::vector<Range> ranges_;
};

}  // namespace kzc::server
