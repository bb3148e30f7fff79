// The upload's multipart reader: byte 0 splits the input into a Content-Type header and a body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = data[0] < input.size() ? data[0] : input.size();
    auto boundary = kzc::server::multipartBoundary(input.substr(0, split));
    if (!boundary.ok()) return 0;
    auto parts = kzc::server::parseMultipart(input.substr(split), boundary.value());
    if (parts.ok()) {
        for (const auto& [name, part] : parts.value())
            if (name != part.name) __builtin_trap();
    }
    return 0;
}
