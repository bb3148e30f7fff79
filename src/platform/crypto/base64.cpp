#include "platform/crypto/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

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

// OpenSSL's decoder for the groups of four before the last, straight into dst. It reads "=" as
// "A" and skips blanks and line ends at the start and end of what it is given, so a text with
// "=" among them, or one it read fewer bytes from than the groups hold, is not taken.
bool decodeWholeGroups(const unsigned char* src, std::size_t groups, unsigned char* dst) {
    constexpr std::size_t kGroupsPerCall = 1 << 20;  // EVP_DecodeBlock counts in int
    if (groups == 0) return true;
    if (std::memchr(src, '=', groups * 4) != nullptr) return false;
    while (groups > 0) {
        const std::size_t now = std::min(groups, kGroupsPerCall);
        const int n = EVP_DecodeBlock(dst, src, static_cast<int>(now * 4));
        if (n < 0 || static_cast<std::size_t>(n) != now * 3) return false;
        src += now * 4;
        dst += now * 3;
        groups -= now;
    }
    return true;
}

// The same groups one by one; the message of the first fault, or nothing.
std::optional<std::string> decodeWholeGroupsStrictly(std::string_view text, std::size_t groups,
                                                     unsigned char* dst) {
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t g = 0; g < groups; ++g, src += 4, dst += 3) {
        const int a = kDecode[src[0]], b = kDecode[src[1]], c = kDecode[src[2]], d = kDecode[src[3]];
        if ((a | b | c | d) < 0) {
            std::size_t at = g * 4;
            while (kDecode[static_cast<unsigned char>(text[at])] >= 0) ++at;
            return "invalid Base64: unexpected character at position " + std::to_string(at);
        }
        const uint32_t v = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                           (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
        dst[0] = static_cast<unsigned char>(v >> 16);
        dst[1] = static_cast<unsigned char>(v >> 8);
        dst[2] = static_cast<unsigned char>(v);
    }
    return std::nullopt;
}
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
    // Whole groups of four into three bytes, written into a buffer sized once.
    std::string out(text.size() / 4 * 3 - fill, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups = text.size() / 4 - (fill > 0 ? 1 : 0);
    if (!decodeWholeGroups(src, groups, dst)) {
        // Something is amiss: decoded again group by group to name the first fault.
        if (auto fault = decodeWholeGroupsStrictly(text, groups, dst)) return fail(*fault);
    }
    src += groups * 4;
    dst += groups * 3;
    if (fill > 0) {
        // The last group: 2 or 3 characters, and the leftover bits (4 with "==", 2 with "=")
        // must be zero.
        const std::size_t at = groups * 4;
        const std::size_t chars = 4 - fill;
        uint32_t v = 0;
        for (std::size_t i = 0; i < chars; ++i) {
            const int8_t x = kDecode[src[i]];
            if (x < 0)
                return fail("invalid Base64: unexpected character at position " + std::to_string(at + i));
            v = (v << 6) | static_cast<uint32_t>(x);
        }
        const int spare = fill == 2 ? 4 : 2;
        if ((v & ((1u << spare) - 1)) != 0) return fail("invalid Base64: non-zero filling bits");
        v >>= spare;
        if (fill == 2) {
            dst[0] = static_cast<unsigned char>(v);
        } else {
            dst[0] = static_cast<unsigned char>(v >> 8);
            dst[1] = static_cast<unsigned char>(v);
        }
    }
    return out;
}

}  // namespace kzc::crypto
