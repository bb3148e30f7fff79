/*
 * Decodes URL-encoded form bodies and picks single values out of a cookie header. Form parsing is
 * strict, and one bad pair rejects the whole body, while the cookie search skips items it cannot
 * use.
 */
#include "server/http/form_fields.h"

namespace kzc::server {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must be there: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" at the end
            // fails.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// An empty body gives an empty map, not a failure.
std::optional<std::map<std::string, std::string>> parseUrlEncoded(std::string_view body) {
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        std::size_t amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        // Stray separators are harmless: "a=1&&b=2" gives two fields.
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        // Split first, decoded after, so an escaped "&" or "=" stays part of the text.
        auto name = unescape(pair.substr(0, eq));
        auto value = unescape(pair.substr(eq + 1));
        if (!name || !value || name->empty()) return std::nullopt;
        // emplace() does not overwrite, so a repeated name shows up here and fails the body.
        if (!fields.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
    }
    return fields;
}

// The result points into the caller's text and is valid only as long as that is.
std::string_view trimmed(std::string_view text) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// The first match wins and is returned without unescaping. A missing cookie and an empty one both
// give an empty string.
std::string cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::size_t semi = header.find(';');
        std::string_view item = trimmed(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && trimmed(item.substr(0, eq)) == name)
            return std::string(trimmed(item.substr(eq + 1)));
    }
    return {};
}

}  // namespace kzc::server
