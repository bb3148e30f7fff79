// The check every request head gets before the HTTP library reads it, so that a malformed, too
// long or unsupported head is refused with the service's own JSON reply and not with the
// library's HTML page.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kzc::server {

struct HeadLimits {
    std::size_t requestLine = 8 * 1024;   // longer: 414
    std::size_t headerBlock = 16 * 1024;  // request line and header lines together; longer: 431
    std::size_t headerLines = 100;        // more: 431
    std::size_t maxBody = 16u * 1024u * 1024u;
};

struct HeadRefusal {
    int status = 400;
    std::string_view msg;
};

// `received` is what has arrived of the connection so far. Empty when the head is not complete
// yet and may still become acceptable; `complete` is set when it is whole and acceptable.
std::optional<HeadRefusal> screenRequestHead(std::string_view received, const HeadLimits& limits,
                                             bool& complete);

}  // namespace kzc::server
