// Small readers and writers for service replies: token-free log text, counts given as number or
// string, fixed number formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.h"

namespace kzc::service {

// The reply text as it may be logged: every "api_token" value replaced by "***". Text that is not
// JSON (or is cut off) is masked by pattern, so a partial reply leaks no token either.
std::string redactToken(std::string_view body);

// A 32-bit decimal count from a number or a string member; none when it is neither or out of range.
std::optional<std::int32_t> countOf(const json::Json& value);

// "F2" and "F0" formats, independent of the locale; halves round away from zero.
std::string fixed2(double value);
std::string fixed0(double value);

}  // namespace kzc::service
