/*
 * Checks the details of a new account before it is made. The three checks are independent and keep
 * no state; each returns Ok or a failure whose text tells the operator what to change. The e-mail
 * check stops at the first rule broken, so a later rule can rely on the earlier ones.
 */
#include "server/api/account_checks.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace kzc::server {

namespace {

// A domain label: letters, digits and inner hyphens (non-ASCII letters, for an IDN, pass).
bool isLabel(std::string_view label) {
    // The empty test must come first, since front() and back() need a character. DNS allows a
    // label 63 bytes.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || std::isalnum(u) || c == '-';
    });
}

}  // namespace

Status checkAccountEmail(std::string_view email) {
    const auto bad = [&](const std::string& why) {
        return fail("--email \"" + std::string(email) + "\" is not an e-mail address: " + why);
    };
    if (email.size() > 254) return bad("longer than 254 characters");
    // The cast matters: where char is signed, the bytes of a non-ASCII letter are negative and
    // would pass for control characters.
    if (std::any_of(email.begin(), email.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
        return bad("it holds a space or a control character");
    const auto at = email.find('@');
    if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos)
        return bad("it needs exactly one \"@\"");
    const std::string_view local = email.substr(0, at), domain = email.substr(at + 1);
    if (local.empty() || local.size() > 64) return bad("the part before \"@\" is empty or too long");
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
        return bad("the part before \"@\" has a stray \".\"");
    if (domain.find('.') == std::string_view::npos) return bad("the domain after \"@\" needs a \".\"");
    // Runs up to and including size() so that a trailing dot is caught: for "b." the second round
    // starts at 2, takes an empty label and refuses it.
    for (std::size_t start = 0; start <= domain.size();) {
        std::size_t end = domain.find('.', start);
        if (end == std::string_view::npos) end = domain.size();
        if (!isLabel(domain.substr(start, end - start))) return bad("the domain after \"@\" is malformed");
        start = end + 1;
    }
    return Ok{};
}

Status checkAccountPassword(std::string_view password) {
    // Code points: every byte but a UTF-8 continuation byte starts one.
    const auto characters = std::count_if(password.begin(), password.end(), [](char c) {
        // "é" is the bytes C3 A9: C3 counts, A9 (binary 10101001) does not, so it is one
        // character.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (static_cast<std::size_t>(characters) < kMinimumPasswordLength)
        return fail("the password has " + std::to_string(characters) + " characters; it needs at least " +
                    std::to_string(kMinimumPasswordLength));
    return Ok{};
}

Status checkCenterType(std::string_view type) {
    // The match is exact, case included: "School" is refused, and the message lists the accepted
    // kinds.
    if (std::find(kCenterTypes.begin(), kCenterTypes.end(), type) != kCenterTypes.end()) return Ok{};
    std::string known;
    for (std::string_view t : kCenterTypes) known += (known.empty() ? "" : ", ") + std::string(t);
    return fail("--center-type \"" + std::string(type) + "\" is none of " + known);
}

}  // namespace kzc::server
