/*
 * Screens an HTTP request head for size and form while it is still arriving. screenRequestHead()
 * first bounds the request line, then looks for the empty line that ends the head, and only once
 * that is there checks the request line and the header lines. It keeps nothing between calls and
 * scans from the start each time. A refusal carries a status and a message; no refusal with
 * `complete` false asks for more bytes, and with `complete` true the head has passed.
 */
#include "server/http/request_head.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace kzc::server {
namespace {

constexpr HeadRefusal kMalformed{400, "请求格式错误"};

bool isTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Blanks, control characters, DEL and bytes outside ASCII are not token characters.
    if (u <= 0x20 || u >= 0x7f) return false;
    return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isTokenChar(c)) return false;
    return true;
}

// One line without its end ("\r\n", or a bare "\n" as the library also takes).
std::string_view stripCr(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

std::string_view trimmedValue(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// `lower` must already be in lower case, since only `name` is folded.
bool equalsLower(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(name[i]))) != lower[i]) return false;
    return true;
}

std::optional<HeadRefusal> checkRequestLine(std::string_view line, bool& http11) {
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    // The first and last spaces split the line, so "GET /a b HTTP/1.1" gives the target "/a b",
    // which the loop below refuses for its blank. A single space means that a piece is missing.
    if (first == std::string_view::npos || first == last) return kMalformed;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, last - first - 1);
    const std::string_view version = line.substr(last + 1);
    if (!isToken(method) || target.empty()) return kMalformed;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return kMalformed;
    if (version == "HTTP/1.1") {
        http11 = true;
        return std::nullopt;
    }
    if (version == "HTTP/1.0") return std::nullopt;
    // A well-formed version that is not taken, such as HTTP/2.0, gets 505, while HTTP/11 or
    // http/1.1 counts as malformed and gets 400.
    const bool looksLikeVersion = version.size() == 8 && version.starts_with("HTTP/") &&
                                  std::isdigit(static_cast<unsigned char>(version[5])) && version[6] == '.' &&
                                  std::isdigit(static_cast<unsigned char>(version[7]));
    if (looksLikeVersion) return HeadRefusal{505, "不支持的 HTTP 版本"};
    return kMalformed;
}

}  // namespace

std::optional<HeadRefusal> screenRequestHead(std::string_view received, const HeadLimits& limits,
                                             bool& complete) {
    complete = false;
    const std::size_t firstEnd = received.find('\n');
    // A line break past the limit is treated like none at all: the received bytes then exceed the
    // limit too, so the answer is 414 however the bytes were split up on arrival.
    if (firstEnd == std::string_view::npos || firstEnd > limits.requestLine) {
        if (received.size() > limits.requestLine) return HeadRefusal{414, "请求地址过长"};
        return std::nullopt;
    }
    // The end of the head: the first empty line.
    std::size_t headEnd = std::string_view::npos;
    for (std::size_t at = firstEnd + 1; at <= received.size();) {
        const std::size_t end = received.find('\n', at);
        if (end == std::string_view::npos) break;
        if (stripCr(received.substr(at, end - at)).empty()) {
            headEnd = end + 1;
            break;
        }
        at = end + 1;
    }
    if (headEnd == std::string_view::npos || headEnd > limits.headerBlock) {
        if (received.size() > limits.headerBlock) return HeadRefusal{431, "请求头过大"};
        return std::nullopt;
    }

    bool http11 = false;
    if (auto refusal = checkRequestLine(stripCr(received.substr(0, firstEnd)), http11)) return refusal;
    bool host = false;
    std::optional<std::uint64_t> length;
    std::size_t lines = 0;
    for (std::size_t at = firstEnd + 1;;) {
        // The line break needs no check, because the empty line found above ends this loop before
        // the received bytes run out.
        const std::size_t end = received.find('\n', at);
        const std::string_view line = stripCr(received.substr(at, end - at));
        if (line.empty()) break;
        at = end + 1;
        if (++lines > limits.headerLines) return HeadRefusal{431, "请求头过大"};
        // Folded continuation lines and names with blanks before the colon are not taken.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return kMalformed;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmedValue(line.substr(colon + 1));
        if (equalsLower(name, "host")) host = true;
        if (equalsLower(name, "content-length")) {
            std::uint64_t n = 0;
            const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // A number too big for 64 bits is answered as a body that is too large, not as a
            // syntax error.
            if (ec == std::errc::result_out_of_range) return HeadRefusal{413, "请求内容过大"};
            // The whole value must be digits: an empty one, "+5" or "12, 12" is refused.
            if (ec != std::errc() || p != value.data() + value.size() || value.empty()) return kMalformed;
            // A repeated Content-Length is accepted only with the same number.
            if (length && *length != n) return kMalformed;
            length = n;
        }
    }
    // HTTP/1.0 requests may leave Host out.
    if (http11 && !host) return kMalformed;
    if (length && *length > limits.maxBody) return HeadRefusal{413, "请求内容过大"};
    complete = true;
    return std::nullopt;
}

}  // namespace kzc::server
