/*
 * Turns a point in time into local calendar numbers, and such numbers into one digit string
 * without separators. The padding fixes where each part begins.
 */
#include "subject/measure_date.h"

#include <charconv>
#include <ctime>

namespace kzc::subject {

namespace {
// Padding only lengthens: 7 at width 2 gives "07", while a longer value keeps all its digits.
// Negative values are written as 0.
void appendPadded(std::string& out, int value, int width) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value < 0 ? 0 : value);
    (void)ec;
    for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) out += '0';
    out.append(buf, end);
}
}  // namespace

std::string formatMeasureDate(const LocalDateTime& t) {
    std::string out;
    out.reserve(12);
    appendPadded(out, t.year, 4);
    appendPadded(out, t.month, 2);
    appendPadded(out, t.day, 2);
    appendPadded(out, t.hour, 2);
    appendPadded(out, t.minute, 2);
    return out;
}

LocalDateTime localDateTimeOf(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

}  // namespace kzc::subject
