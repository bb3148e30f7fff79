#include "server/api/sign_in.h"

#include <algorithm>
#include <cctype>

#include "platform/base/debug_log.h"
#include "server/api/login_throttle.h"
#include "server/api/secrets.h"

namespace kzc::server {
namespace {

// The e-mail as the account table compares it, digested: what the throttle counts by and the
// log shows.
std::string emailDigest(std::string email) {
    std::transform(email.begin(), email.end(), email.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tokenDigest(email).substr(0, 16);
}

}  // namespace

SignInOutcome checkSignIn(const ServiceContext& context, const HttpRequest& request, const std::string& email,
                          const std::string& password, const char* where) {
    SignInOutcome out;
    const std::string digest = emailDigest(email);
    const std::string who = "e-mail #" + digest + " from " + request.clientAddress;
    const auto waiting = context.throttle->waitSeconds(digest, request.clientAddress);
    if (!waiting) {
        // A throttle that cannot be read does not let guesses through unthrottled.
        kzc::Debug::log(std::string(where) + " not checked for " + who + ": the store does not answer");
        out.waitReply = storeUnavailable();
        return out;
    }
    if (const int wait = waiting.value(); wait > 0) {
        kzc::Debug::log(std::string(where) + " throttled for " + who + ": retry in " + std::to_string(wait) +
                        " s");
        if (context.metrics) context.metrics->signInThrottled();
        HttpResponse r = jsonError(429, "尝试次数过多，请稍后再试");
        r.headers.emplace_back("Retry-After", std::to_string(wait));
        out.waitReply = std::move(r);
        return out;
    }
    // Unknown accounts are checked against a dummy hash: the same work and the same reply.
    auto account = context.db->accountByEmail(email);
    if (account.failed()) {
        // Neither the account's nor the password's fault: not counted against either.
        kzc::Debug::log(std::string(where) + " not checked for " + who + ": the store does not answer");
        out.waitReply = storeUnavailable();
        return out;
    }
    const bool match = verifyPassword(account ? account->passHash : std::string(), password);
    if (!account || !match || password.empty()) {
        context.throttle->failed(digest, request.clientAddress);
        if (context.metrics) context.metrics->signInFailed();
        kzc::Debug::log(std::string(where) + " refused for " + who + ": " +
                        (account ? "wrong password" : "no such account"));
        return out;
    }
    context.throttle->succeeded(digest);
    out.account = std::move(*account);
    return out;
}

}  // namespace kzc::server
