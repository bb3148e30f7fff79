// URL-encoded forms and the Cookie header.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kzc::server {

// "a=1&b=x%20y" into fields; none when a field is malformed (bad escape, no "=", a name twice).
std::optional<std::map<std::string, std::string>> parseUrlEncoded(std::string_view body);
// The value of one cookie in a Cookie header, or "".
std::string cookieValue(std::string_view header, std::string_view name);
// Leading and trailing ASCII white space removed.
std::string_view trimmed(std::string_view text);

}  // namespace kzc::server
