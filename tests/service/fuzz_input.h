// Splits a fuzz input into an end state (or no reply), a status code and a reply body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http/http_client.h"

namespace kzc::service_fuzz {

struct ReplyInput {
    http::Completion completion;
    bool hasReply = true;
    http::Response response;
};

inline ReplyInput splitInput(const std::uint8_t* data, std::size_t size) {
    ReplyInput in;
    if (size < 3) {
        in.response.statusCode = 200;
        in.response.body.assign(reinterpret_cast<const char*>(data), size);
        return in;
    }
    const std::uint8_t selector = data[0];
    in.hasReply = (selector & 0x80) == 0;
    in.completion.state = static_cast<http::State>(selector % 5);
    if (selector & 0x40) in.completion.failureMessage = "Failure when receiving data from the peer";
    in.response.statusCode = (data[1] << 8 | data[2]) % 1000;
    in.response.body.assign(reinterpret_cast<const char*>(data + 3), size - 3);
    return in;
}

}  // namespace kzc::service_fuzz
