#include "server/store/record_packing.h"

#include "platform/crypto/base64.h"

namespace kzc::server {

std::optional<std::string> packedRecord(std::string_view file) {
    // The decoder is strict inside the text and skips white space only around it; without any
    // around it, a text it accepts is the one encoding of its bytes.
    constexpr std::string_view kSpace = " \t\r\n";
    if (file.empty() || kSpace.find(file.front()) != std::string_view::npos ||
        kSpace.find(file.back()) != std::string_view::npos)
        return std::nullopt;
    auto bytes = crypto::base64Decode(file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::string unpackedRecord(std::string_view packed) {
    return crypto::base64Encode(packed);
}

}  // namespace kzc::server
