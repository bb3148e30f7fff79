/*
 * Builds a form body as one string. encodeForm writes the separators itself and passes names and
 * values through formEncode, so a "&" or "=" inside a field is escaped and can't split it.
 */
#include "platform/http/form_encoding.h"

namespace kzc::http {

namespace {

bool keptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string formEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Unsigned, so the UTF-8 byte 0xC3 gives indexes 12 and 3, hence "%C3"; a negative char
        // would index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string encodeForm(const std::vector<FormField>& fields) {
    std::string out;
    for (const auto& field : fields) {
        // Empty only before the first field, since even a nameless field leaves a "=".
        if (!out.empty()) out.push_back('&');
        out += formEncode(field.name);
        out.push_back('=');
        out += formEncode(field.value);
    }
    return out;
}

}  // namespace kzc::http
