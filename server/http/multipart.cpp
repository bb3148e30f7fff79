/*
 * Splits a complete multipart/form-data body into named parts without copying their content. The
 * Content-Type header yields the boundary through multipartBoundary(), and parseMultipart() then
 * walks the body from one boundary line to the next, reading each part's headers and noting where
 * its content lies. Both use parameter() to pick one value out of a header's parameter list. The
 * first broken rule ends the parse with a failure, and the parts gathered until then are dropped.
 * The body must outlive the returned map, whose content views point into it.
 */
#include "server/http/multipart.h"

#include <algorithm>
#include <cctype>

#include "server/http/form_fields.h"

namespace kzc::server {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The value of `key` in a header's parameters ("form-data; name="x"; filename="y"").
std::optional<std::string> parameter(std::string_view header, std::string_view key) {
    // Each round reads one parameter after a ';' and, when the name differs, goes on from the text
    // behind its value. In the example above with the key "filename", the first round reads name
    // with the value x, and the second starts at the ';' after the closing quote.
    std::size_t pos = header.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = trimmed(header.substr(pos + 1));
        std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string name = lower(trimmed(rest.substr(0, eq)));
        std::string_view valueText = trimmed(rest.substr(eq + 1));
        std::string value;
        std::size_t consumed = 0;
        if (!valueText.empty() && valueText.front() == '"') {
            // A quoted value runs to the next quote, so a ';' inside it, as in "a;b.txt", does not
            // end the parameter.
            std::size_t close = valueText.find('"', 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = std::string(valueText.substr(1, close - 1));
            consumed = close + 1;
        } else {
            consumed = std::min(valueText.find(';'), valueText.size());
            value = std::string(trimmed(valueText.substr(0, consumed)));
        }
        // Only the header's name was lowered, so `key` must be passed in lower case.
        if (name == key) return value;
        std::string_view after = valueText.substr(consumed);
        std::size_t next = after.find(';');
        if (next == std::string_view::npos) return std::nullopt;
        header = after;
        pos = next;
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> multipartBoundary(std::string_view contentType) {
    std::string_view type = trimmed(contentType.substr(0, contentType.find(';')));
    if (lower(type) != "multipart/form-data") return fail("the body is not multipart/form-data");
    auto boundary = parameter(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 70)
        return fail("the multipart boundary is missing");
    return *boundary;
}

Result<std::map<std::string, FormPart>> parseMultipart(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    const std::string separator = "\r\n" + delimiter;
    std::map<std::string, FormPart> parts;
    if (body.substr(0, delimiter.size()) != delimiter)
        return fail("the body does not start with the boundary");
    std::size_t pos = delimiter.size();
    while (true) {
        if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
        if (body.substr(pos, 2) != "\r\n") return fail("a boundary line is malformed");
        // Tested after the closing delimiter, so a body of exactly kMaxMultipartParts parts still
        // passes.
        if (parts.size() == kMaxMultipartParts)
            return fail("the body has more than " + std::to_string(kMaxMultipartParts) + " parts");
        pos += 2;
        std::size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos) return fail("a part's headers do not end");
        std::string_view headers = body.substr(pos, headersEnd - pos);
        std::size_t contentStart = headersEnd + 4;
        // The separator begins with the line break before the boundary, so that break does not
        // become part of the content.
        std::size_t contentEnd = body.find(separator, contentStart);
        if (contentEnd == std::string_view::npos) return fail("the closing boundary is missing");

        FormPart part;
        bool disposition = false;
        while (!headers.empty()) {
            std::size_t eol = headers.find("\r\n");
            std::string_view line = headers.substr(0, eol);
            headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return fail("a part header is malformed");
            std::string name = lower(trimmed(line.substr(0, colon)));
            std::string_view value = trimmed(line.substr(colon + 1));
            if (name == "content-disposition") {
                if (lower(trimmed(value.substr(0, value.find(';')))) != "form-data")
                    return fail("a part is not form-data");
                disposition = true;
                if (auto n = parameter(value, "name")) part.name = *n;
                if (auto f = parameter(value, "filename")) {
                    part.isFile = true;
                    part.fileName = *f;
                }
            } else if (name == "content-type") {
                part.contentType = std::string(value);
            }
        }
        if (!disposition) return fail("a part has no Content-Disposition");
        if (part.name.empty()) return fail("a part has no name");
        part.content = body.substr(contentStart, contentEnd - contentStart);
        // The name is copied first because `part` is moved from in the next step, and the failure
        // text still needs it.
        std::string key = part.name;
        if (!parts.emplace(key, std::move(part)).second)
            return fail("the part \"" + key + "\" is sent twice");
        // Lands just behind the boundary, as `pos` did before the first round, so the checks at
        // the top of the loop fit both cases.
        pos = contentEnd + separator.size();
    }
}

}  // namespace kzc::server
