#include "service/reply_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

namespace kzc::service {

namespace {

constexpr const char* kMask = "***";

// Goes down through objects and arrays, so nested tokens are masked too; the value is replaced
// whatever its type.
void maskTokens(json::Json& j) {
    if (j.is_object()) {
        for (auto& [key, value] : j.items()) {
            if (key == "api_token") {
                value = kMask;
            } else {
                maskTokens(value);
            }
        }
    } else if (j.is_array()) {
        for (auto& value : j) maskTokens(value);
    }
}

std::string maskByPattern(std::string_view body) {
    // "api_token" : <string, possibly unterminated> or <bare scalar>
    static const std::regex pattern(R"re(("api_token"\s*:\s*)("(?:[^"\\]|\\.)*"?|[^,}\]\s]*))re");
    // $1 puts the key and colon back. A cut-off body {"api_token":"ab becomes {"api_token":"***".
    return std::regex_replace(std::string(body), pattern, std::string("$1\"") + kMask + "\"");
}

}  // namespace

std::string redactToken(std::string_view body) {
    // Without the word the body is returned unchanged; a parsed one comes back in compact form.
    if (body.find("api_token") == std::string_view::npos) return std::string(body);
    if (auto j = json::parse(body)) {
        maskTokens(*j);
        return json::toCompact(*j);
    }
    return maskByPattern(body);
}

std::string replyForLog(std::string_view body) {
    if (body.size() <= kReplyLogLimit) return redactToken(body);
    // Redacting works on a longer piece than is kept: a token that begins in it is masked even
    // where the piece cuts it off, and one that begins after it is never shown.
    std::string text = redactToken(body.substr(0, 2 * kReplyLogLimit));
    std::size_t keep = std::min(text.size(), kReplyLogLimit);
    // Not inside a UTF-8 sequence: back to the start of the character.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    text.resize(keep);
    return text + " [cut: " + std::to_string(body.size()) + " bytes in all]";
}

std::optional<std::int32_t> countOf(const json::Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        // Unsigned values are checked on their own, since a large one would not fit the signed
        // 64-bit read below.
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
            return static_cast<std::int32_t>(u);
        }
        auto v = value.get<std::int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The range is tested before the cast, because converting a double that does not fit is
        // undefined. 3.0 passes, 3.5 does not.
        if (!std::isfinite(d) || d != std::floor(d) || d < INT32_MIN || d > INT32_MAX) return std::nullopt;
        return static_cast<std::int32_t>(d);
    }
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        std::string_view text = s;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        // from_chars takes no plus sign, so "+7" needs this to give 7.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        std::int32_t out = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        // The end check refuses "12a", and ec refuses a number beyond 32 bits.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::string fixed2(double value) {
    // Rounds halves away from zero first: 0.125 gives "0.13", where to_chars alone would give
    // "0.12". A number too long for the buffer gives "0.00".
    double rounded = std::round(value * 100.0) / 100.0;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, end) : std::string("0.00");
}

std::string fixed0(double value) {
    // Same rounding with no decimals: 2.5 gives "3", not the "2" of to_chars.
    double rounded = std::round(value);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 0);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace kzc::service
