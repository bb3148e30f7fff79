#include "platform/crypto/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace kzc::crypto {

std::string base64Encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    // EVP_EncodeBlock writes one line of standard Base64 with "=" filling and a final NUL.
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

namespace {
constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kDecode = makeDecodeTable();
}  // namespace

Result<std::string> base64Decode(std::string_view text) {
    // Editors, mail programs and transfer tools add line ends; whitespace around the one text
    // is not part of it. Positions in the messages count from the first character kept.
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    text = first == std::string_view::npos ? std::string_view{}
                                           : text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    if (text.size() % 4 != 0) return fail("invalid Base64: length is not a multiple of 4");
    std::size_t fill = 0;
    if (!text.empty() && text.back() == '=') fill = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t body = text.size() - fill;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < body; ++i) {
        const int8_t v = kDecode[static_cast<unsigned char>(text[i])];
        if (v < 0) return fail("invalid Base64: unexpected character at position " + std::to_string(i));
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // The leftover bits of the last group (4 with "==", 2 with "=") must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return fail("invalid Base64: non-zero filling bits");
    return out;
}

}  // namespace kzc::crypto
