// application/x-www-form-urlencoded: how a form's fields travel in a request body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_client.h"

namespace kzc::http {

// Keeps ASCII letters, digits and "*-._", writes a space as "+" and every other byte (UTF-8 bytes
// included) as "%XX" with upper-case hex digits.
std::string formEncode(std::string_view text);

// "name=value" pairs joined with "&", in the given order.
std::string encodeForm(const std::vector<FormField>& fields);

}  // namespace kzc::http
