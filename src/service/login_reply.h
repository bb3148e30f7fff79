// What a login reply says: a success with the nine members, a refusal (with the service's "msg"
// when it sent one), or a reply the app cannot use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kzc::service {

struct LoginValues {
    std::string api_token;
    std::string center_type;
    std::string center_code;
    std::string center_name;
    std::string member_name;
    std::int32_t cont_count = 0;
    std::int32_t less_count = 0;
};

struct LoginReply {
    enum class Kind { Success, Refused, Unusable };
    Kind kind = Kind::Unusable;
    LoginValues values;              // Success
    std::optional<std::string> msg;  // Refused: the service's own text, when it sent one
    std::string problem;             // Unusable: why, for the log (never holds a value)
};

LoginReply readLoginReply(std::string_view body);

}  // namespace kzc::service
