// The five members of a status-200 analysis reply, or why the reply cannot be used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/json.h"

namespace kzc::service {

struct AnalysisValues {
    std::int32_t cont_count = 0;
    std::int32_t less_count = 0;
    std::string api_token;
    std::string kzf_file;
    std::string viewer_url;
};

// A problem text names the member, never its value.
std::variant<AnalysisValues, std::string> readAnalysisReply(const json::Json& reply);

}  // namespace kzc::service
