// What `kzc-service add-account` accepts: an e-mail address of the usual form, a password long
// enough to resist guessing at the login's pace, and one of the known kinds of centre.
#pragma once

#include <array>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::server {

inline constexpr std::size_t kMinimumPasswordLength = 8;
inline constexpr std::array<std::string_view, 4> kCenterTypes{"school", "hospital", "clinic", "research"};

// LOCAL@DOMAIN: no spaces or control characters, one "@", a domain of dot-separated labels.
Status checkAccountEmail(std::string_view email);
// At least kMinimumPasswordLength characters (not bytes: 八个汉字 count as eight).
Status checkAccountPassword(std::string_view password);
Status checkCenterType(std::string_view type);

}  // namespace kzc::server
