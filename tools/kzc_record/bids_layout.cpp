/*
 * Builds the names that place a run in the dataset and does its date arithmetic. Names are joined
 * from parts without checking them, so callers pass valid labels and dates, while the age
 * calculation parses both of its dates and gives no value if either fails.
 */
#include "bids_layout.h"

#include <chrono>
#include <cstdio>

namespace kzc::record_tool {

std::string bidsStem(std::string_view participant, std::string_view session, std::string_view task, int run) {
    return std::string(participant) + "_" + std::string(session) + "_task-" + std::string(task) + "_run-" +
           std::to_string(run);
}

std::string sessionLabel(std::string_view date) {
    return "ses-" + std::string(date.substr(0, 8));
}

EdfDateTime addSeconds(const EdfDateTime& start, int offsetSeconds) {
    using namespace std::chrono;
    const sys_days day = year{start.year} / month{static_cast<unsigned>(start.month)} /
                         std::chrono::day{static_cast<unsigned>(start.day)};
    // Going through a time point carries over midnight, month and year ends: 23:59:00 plus 287
    // seconds is 00:03:47 on the next day.
    const auto moment =
        day + hours{start.hour} + minutes{start.minute} + seconds{start.second + offsetSeconds};
    const sys_days newDay = floor<days>(moment);
    const year_month_day ymd{newDay};
    const hh_mm_ss time{moment - newDay};
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count())};
}

std::string isoDateTime(const EdfDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::optional<int> ageAtMeasurement(std::string_view birthday, std::string_view date) {
    const auto born = birthDate(birthday);
    const auto measured = recordDateTime(date);
    if (!born || !measured) return std::nullopt;
    int age = measured->year - born->year;
    // The year difference is one too many until the birthday has come round: born 2010-06-15 and
    // measured 2025-06-14 gives 15, then 14.
    if (measured->month < born->month || (measured->month == born->month && measured->day < born->day)) --age;
    // Born after the measurement, or more than 120 years before it: a typing error, not an age.
    if (age < 0 || age > 120) return std::nullopt;
    return age;
}

}  // namespace kzc::record_tool
