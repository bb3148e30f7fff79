/*
 * Parses and formats the report's names, dates and time zones. Parsing is strict: fields must be
 * plain digits in a fixed layout, and a failure comes back as an empty optional, or as the typed
 * text where something must still be shown. Birth dates and record dates share parseBirthDate and
 * its calendar check. Times are shifted by an explicit offset, and the machine's own zone is used
 * only where an offset is looked up. The returned texts are not HTML-escaped.
 */
#include "server/pages/report_text.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace kzc::server {
namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A field of digits only (no sign) whose value fits.
std::optional<int> digitsOf(std::string_view text) {
    // from_chars alone would accept a leading minus, so "-5" has to be refused here.
    if (!allDigits(text)) return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Lets the calendar decide, leap years included: 2024-02-29 passes and 2023-02-29 does not.
bool realDay(const CalendarDate& d) {
    using namespace std::chrono;
    return year_month_day{year{d.year}, month{static_cast<unsigned>(d.month)},
                          day{static_cast<unsigned>(d.day)}}
        .ok();
}

std::string isoDay(const CalendarDate& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

bool before(const CalendarDate& a, const CalendarDate& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> subjectFields(std::string_view coded) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t bar = coded.find('|'); bar != std::string_view::npos; bar = coded.find('|', start)) {
        parts.push_back(coded.substr(start, bar - start));
        start = bar + 1;
    }
    // The text after the last bar is added even when empty, so `parts` has at least one entry and
    // back() is valid for an empty input too. Empty parts in the middle are kept as well and count
    // towards the five.
    parts.push_back(coded.substr(start));
    std::vector<std::pair<std::string, std::string>> fields;
    if (parts.size() == 5) {
        static const char* labels[] = {"学校", "年级", "班级", "学号", "姓名"};
        for (std::size_t i = 0; i < 5; ++i) fields.emplace_back(labels[i], std::string(parts[i]));
        return fields;
    }
    fields.emplace_back("姓名", std::string(parts.back()));
    // Everything before the last bar is kept with its bars: "A|B|Li" gives the name "Li" and the
    // rest "A|B".
    if (parts.size() > 1) fields.emplace_back("编码信息", std::string(coded.substr(0, coded.rfind('|'))));
    return fields;
}

std::optional<CalendarDate> parseBirthDate(std::string_view text) {
    CalendarDate d;
    std::optional<int> y, m, day;
    // The length picks the layout. Any other shape leaves the three fields empty and fails below,
    // so "2010-1-15", with nine characters, is refused.
    if (text.size() == 8) {
        y = digitsOf(text.substr(0, 4));
        m = digitsOf(text.substr(4, 2));
        day = digitsOf(text.substr(6, 2));
    } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        y = digitsOf(text.substr(0, 4));
        m = digitsOf(text.substr(5, 2));
        day = digitsOf(text.substr(8, 2));
    }
    if (!y || !m || !day) return std::nullopt;
    d = {*y, *m, *day};
    if (!realDay(d)) return std::nullopt;
    return d;
}

std::optional<CalendarDate> recordDay(std::string_view recordDate) {
    // All twelve characters must be digits, but only the day is checked against the calendar, not
    // the hour and minute.
    if (recordDate.size() != 12 || !allDigits(recordDate)) return std::nullopt;
    return parseBirthDate(recordDate.substr(0, 8));
}

BirthDate birthDate(std::string_view typed, const CalendarDate& measuredOn) {
    BirthDate b;
    const auto born = parseBirthDate(typed);
    // This may name a day that never existed, such as 1900-02-29 for a measurement on 2020-02-29.
    // That does no harm, as it is only compared field by field. A birth exactly on the limit or on
    // the day of measurement is accepted.
    const CalendarDate limit{measuredOn.year - 120, measuredOn.month, measuredOn.day};
    if (!born || before(measuredOn, *born) || before(*born, limit)) {
        b.shown = std::string(typed) + "（出生日期无效）";
        return b;
    }
    b.valid = true;
    b.shown = isoDay(*born);
    // The difference in years is one too many until the birthday is reached: born 2010-09-20 and
    // measured 2024-03-05 gives 14, then 13.
    int age = measuredOn.year - born->year;
    if (measuredOn.month < born->month || (measuredOn.month == born->month && measuredOn.day < born->day))
        --age;
    b.age = age;
    return b;
}

std::string formatRecordDate(std::string_view d) {
    // Checks the shape only, so twelve digits that name no real day are still formatted.
    if (d.size() != 12 || !allDigits(d)) return std::string(d);
    return std::string(d.substr(0, 4)) + "-" + std::string(d.substr(4, 2)) + "-" +
           std::string(d.substr(6, 2)) + " " + std::string(d.substr(8, 2)) + ":" +
           std::string(d.substr(10, 2));
}

std::string formatInZone(std::int64_t unixSeconds, int offsetMinutes) {
    // The offset is added first and the sum read as UTC, which leaves the machine's zone out of
    // it: second 0 with offset 480 shows 1970-01-01 08:00. The 64-bit product cannot overflow an
    // int.
    const std::time_t shifted = static_cast<std::time_t>(unixSeconds + std::int64_t{offsetMinutes} * 60);
    std::tm tm{};
    gmtime_r(&shifted, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
    // The sign is printed separately because -30 / 60 is 0 in C++ and would lose it: -30 gives
    // "-00:30" and -210 gives "-03:30".
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char zone[24];
    std::snprintf(zone, sizeof zone, " (UTC%c%02d:%02d)", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return std::string(when) + zone;
}

int machineOffsetMinutes(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_gmtoff is in seconds east of UTC and includes daylight saving time in force at that
    // moment, which is why the time is a parameter.
    return static_cast<int>(tm.tm_gmtoff / 60);
}

std::optional<int> parseUtcOffset(std::string_view text) {
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
    const auto hours = digitsOf(text.substr(1, 2));
    const auto minutes = digitsOf(text.substr(4, 2));
    // Hours and minutes are limited separately, so offsets up to 14:59 pass on either side.
    // "-03:30" becomes 210 and then -210.
    if (!hours || !minutes || *hours > 14 || *minutes > 59) return std::nullopt;
    const int total = *hours * 60 + *minutes;
    return text[0] == '-' ? -total : total;
}

int offsetMinutesOf(std::string_view timeZone, std::int64_t unixSeconds) {
    // A setting that does not parse, an empty one included, falls back to the machine's offset.
    // value_or evaluates its argument first, so that offset is computed in either case.
    return parseUtcOffset(timeZone).value_or(machineOffsetMinutes(unixSeconds));
}

}  // namespace kzc::server
