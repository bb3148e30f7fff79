// The result text of an analysis: one JSON object, returned (enciphered) as "kzf_file",
// stored, and read back by the result page.
#pragma once

#include <cstdint>
#include <string>

#include "platform/json/json.h"
#include "server/analysis/analysis.h"

namespace kzc::server {

struct SubjectInfo {
    std::string name;  // coded: school|grade|class|number|name
    std::string birth;
    std::string health;
    std::string healthOther;
    std::string lang;
    std::string version;
    std::string recordDate;  // the record's date field, yyyyMMddHHmm
    std::string centerName;
    std::string memberName;
};

json::Json analysisJson(const std::string& id, std::int64_t created, const SubjectInfo& subject,
                        const Analysis& analysis);

// "2025-01-01 09:05" from Unix seconds (UTC).
std::string formatUtc(std::int64_t unixSeconds);

}  // namespace kzc::server
