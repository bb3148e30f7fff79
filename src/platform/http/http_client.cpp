/*
 * Holds the plain helpers of the HTTP types: printable state names, builders for the two kinds of
 * multipart part, and reply header lookup. They do no network work and share no state.
 */
#include "platform/http/http_client.h"

#include <algorithm>
#include <cctype>

namespace kzc::http {

std::string_view stateName(State state) {
    switch (state) {
        case State::Finished:
            return "Finished";
        case State::Error:
            return "Error";
        case State::Aborted:
            return "Aborted";
        case State::TimedOut:
            return "TimedOut";
        case State::ConnectionTimedOut:
            return "ConnectionTimedOut";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new State is left out.
    return "Unknown";
}

MultipartPart MultipartPart::textPart(std::string name, std::string value) {
    MultipartPart part;
    part.name = std::move(name);
    part.text = std::move(value);
    return part;
}

MultipartPart MultipartPart::filePart(std::string name, std::string path, std::string fileName,
                                      std::string contentType) {
    MultipartPart part;
    part.name = std::move(name);
    part.filePath = std::move(path);
    part.fileName = std::move(fileName);
    part.contentType = std::move(contentType);
    // Marks the part as a file; textPart leaves this false.
    part.isFile = true;
    return part;
}

std::optional<std::string> Response::header(std::string_view name) const {
    const auto sameName = [name](const Header& h) {
        // Given both ends, std::equal also compares lengths, so "Content" doesn't match
        // "Content-Type".
        return std::equal(h.name.begin(), h.name.end(), name.begin(), name.end(), [](char a, char b) {
            // tolower is undefined for negative values other than EOF, hence the casts.
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    const auto it = std::find_if(headers.begin(), headers.end(), sameName);
    if (it == headers.end()) return std::nullopt;
    return it->value;
}

}  // namespace kzc::http
