// The engine's object-to-JSON form: member order as declared (ordered JSON), compact text for
// stored values and indented text for files.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kzc::json {

using Json = nlohmann::ordered_json;

// Compact text, as stored settings and small files hold it.
inline std::string toCompact(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
// Indented text (four spaces), for files a person may read.
inline std::string toIndented(const Json& j) {
    return j.dump(4, ' ', false, Json::error_handler_t::replace);
}

// Parses without throwing; none when the text is not JSON.
inline std::optional<Json> parse(std::string_view text) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// The text of a string member, or of a number member written in decimal.
inline std::optional<std::string> textOf(const Json& j) {
    if (j.is_string()) return j.get<std::string>();
    // Unsigned first: is_number_integer() holds for unsigned numbers too.
    if (j.is_number_unsigned()) return std::to_string(j.get<unsigned long long>());
    if (j.is_number_integer()) return std::to_string(j.get<long long>());
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // Only a whole number that fits a long long is written as an integer; converting any other
        // double to an integer is undefined.
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (std::isfinite(d) && d >= -kLimit && d < kLimit && std::trunc(d) == d)
            return std::to_string(static_cast<long long>(d));
        return j.dump();
    }
    if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
    return std::nullopt;
}

}  // namespace kzc::json
