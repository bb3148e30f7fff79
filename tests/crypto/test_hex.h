// Hex helpers for the known-answer tests.
#pragma once

#include <string>
#include <string_view>

namespace kzc::crypto::testing {

// Converts between raw bytes and hex text. fromHex reads two digits at a time, drops an odd last
// digit and throws if a pair does not start with a hex digit; toHex writes lower case, so expected
// strings must too.
inline std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

inline std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so bytes from 0x80 up do not become negative indexes into digits.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

}  // namespace kzc::crypto::testing
