// The result report's texts taken from the uploaded fields: the subject's coded name split into its
// labelled parts, dates formatted, the birth date checked, and times the service made shown in the
// centre's time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kzc::server {

// "school|grade|class|number|name" as label and value pairs (学校, 年级, 班级, 学号, 姓名). The name is
// the part after the last "|", as the app takes it; a text without the five parts gives its name and,
// when there is more, the rest as typed (编码信息).
std::vector<std::pair<std::string, std::string>> subjectFields(std::string_view coded);

struct CalendarDate {
    int year = 0, month = 0, day = 0;
};

// "20100115" or "2010-01-15" (digits and "-", as the form allows) when it names a real day.
std::optional<CalendarDate> parseBirthDate(std::string_view text);
// The record's "yyyyMMddHHmm" date (the device's local time) when it is one.
std::optional<CalendarDate> recordDay(std::string_view recordDate);

struct BirthDate {
    std::string shown;       // "2010-01-15", or the typed text with 出生日期无效 beside it
    std::optional<int> age;  // whole years on the day of measurement; none when invalid
    bool valid = false;
};
// Invalid when it is not a real day, lies after `measuredOn`, or more than 120 years before it.
BirthDate birthDate(std::string_view typed, const CalendarDate& measuredOn);

// "yyyyMMddHHmm" as "yyyy-MM-dd HH:mm", never converted: it is the device's clock with no zone.
// Anything else as it stands.
std::string formatRecordDate(std::string_view recordDate);

// A time the service made (Unix seconds) as "yyyy-MM-dd HH:mm (UTC+08:00)" in a zone `offsetMinutes`
// east of UTC.
std::string formatInZone(std::int64_t unixSeconds, int offsetMinutes);
// The service machine's offset from UTC at that moment, in minutes east.
int machineOffsetMinutes(std::int64_t unixSeconds);
// "+08:00", "-03:30", "+00:00" into minutes east; none for anything else.
std::optional<int> parseUtcOffset(std::string_view text);
// An account's setting as minutes east of UTC at that moment: its offset, or the service machine's
// when it has none.
int offsetMinutesOf(std::string_view timeZone, std::int64_t unixSeconds);

}  // namespace kzc::server
