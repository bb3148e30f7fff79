// Small readers and writers for service replies: token-free log text, counts given as number or
// string, fixed number formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.h"

namespace kzc::service {

// The reply text as it may be logged: every "api_token" value replaced by "***". Text that is not
// JSON (or is cut off) is masked by pattern, so a partial reply leaks no token either.
std::string redactToken(std::string_view body);

// At most this many bytes of a reply go into the log.
inline constexpr std::size_t kReplyLogLimit = 4096;
// A reply as it goes into the log: its tokens redacted first, then cut to kReplyLogLimit bytes
// (at the start of a character) with a marker giving the whole length, so that a large reply
// does not push the earlier log out and a cut never shows part of a token.
std::string replyForLog(std::string_view body);

// A 32-bit decimal count from a number or a string member; none when it is neither or out of range.
std::optional<std::int32_t> countOf(const json::Json& value);

// "F2" and "F0" formats, independent of the locale; halves round away from zero.
std::string fixed2(double value);
std::string fixed0(double value);

}  // namespace kzc::service
