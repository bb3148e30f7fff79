#include "server/store/record_packing.h"

#include "platform/crypto/base64.h"

namespace kzc::server {

namespace {
// The decoder is strict inside the text and skips white space only around it; without any
// around it, a text it accepts is the one encoding of its bytes.
bool bareText(std::string_view file) {
    constexpr std::string_view kSpace = " \t\r\n";
    return !file.empty() && kSpace.find(file.front()) == std::string_view::npos &&
           kSpace.find(file.back()) == std::string_view::npos;
}
}  // namespace

std::optional<std::string> packedRecord(std::string_view file) {
    if (!bareText(file)) return std::nullopt;
    auto bytes = crypto::base64Decode(file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::string_view> packedRecord(std::string_view file, std::string_view decoded) {
    if (!bareText(file)) return std::nullopt;
    return decoded;
}

std::string unpackedRecord(std::string_view packed) {
    return crypto::base64Encode(packed);
}

}  // namespace kzc::server
