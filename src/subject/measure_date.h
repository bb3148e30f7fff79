// The measurement date as the form shows it: local date and time, "yyyyMMddHHmm".
#pragma once

#include <chrono>
#include <string>

namespace kzc::subject {

struct LocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
};

// 12 digits: four-digit year, then two digits each for month, day, hour (00-23) and minute.
std::string formatMeasureDate(const LocalDateTime& t);

// The device's local time at `when`.
LocalDateTime localDateTimeOf(std::chrono::system_clock::time_point when);

}  // namespace kzc::subject
