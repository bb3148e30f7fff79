// Turns a fuzz input into an edit of a real record, so the fuzzer starts deep inside the analysis
// instead of at the layout check: byte 0 picks the edit, bytes 1-2 the line, the rest is the text
// the edit puts in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kzc::server_fuzz {

inline std::string editedRecord(const std::string& record, const std::uint8_t* data, std::size_t size) {
    if (size < 3) return record;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= record.size();) {
        const std::size_t end = record.find('\n', start);
        if (end == std::string::npos) {
            lines.emplace_back(record.data() + start, record.size() - start);
            break;
        }
        lines.emplace_back(record.data() + start, end - start);
        start = end + 1;
    }
    const std::size_t line = (static_cast<std::size_t>(data[1]) << 8 | data[2]) % lines.size();
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
    std::vector<std::string_view> edited(lines.begin(), lines.end());
    switch (data[0] % 5) {
        case 0:  // replace the line
            edited[line] = text;
            break;
        case 1:  // insert before it
            edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(line), text);
            break;
        case 2:  // remove it
            edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(line));
            break;
        case 3:  // cut the record there
            edited.resize(line);
            break;
        default:  // the whole input is the record
            return std::string(text);
    }
    std::string out;
    out.reserve(record.size() + text.size());
    for (std::size_t i = 0; i < edited.size(); ++i) {
        if (i) out += '\n';
        out += edited[i];
    }
    return out;
}

}  // namespace kzc::server_fuzz
