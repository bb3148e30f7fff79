/*
 * Writes a list of failure times as text and reads it back in the same order, with times rounded
 * to the millisecond.
 */
#include "server/store/throttle_text.h"

#include <charconv>
#include <cstdio>

namespace kzc::server {

std::string failuresText(const std::vector<double>& failures) {
    std::string out;
    char word[64];
    for (double t : failures) {
        const int n = std::snprintf(word, sizeof word, "%.3f", t);
        // snprintf returns the length it needed, so 64 or more means the digits were cut off.
        if (n <= 0 || n >= static_cast<int>(sizeof word)) continue;
        if (!out.empty()) out += ' ';
        out.append(word, static_cast<std::size_t>(n));
    }
    return out;
}

std::vector<double> failuresOf(std::string_view text) {
    std::vector<double> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        double t = 0;
        const char* first = text.data() + at;
        const char* last = text.data() + end;
        // The whole word must be consumed: "12.5x" stops at the x and is dropped, as is the empty
        // word between two spaces.
        if (auto [ptr, ec] = std::from_chars(first, last, t); ec == std::errc() && ptr == last)
            out.push_back(t);
        at = end + 1;
    }
    return out;
}

}  // namespace kzc::server
