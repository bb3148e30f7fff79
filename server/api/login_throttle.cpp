/*
 * Turns failed sign-ins into waiting times kept in the store. A caller asks waitSeconds() first,
 * checks the password, and then reports the outcome through failed() or succeeded(). One failure
 * is counted on two tracks, one keyed by e-mail and one by client address, and the next
 * waitSeconds() takes both into account. An atomic counter spaces out the clean-ups of old tracks.
 */
#include "server/api/login_throttle.h"

#include <algorithm>
#include <cmath>

#include "platform/base/debug_log.h"

namespace kzc::server {
namespace {
// Every this many failures counted here, the tracks with nothing left inside the window go.
constexpr int kFailuresBetweenCleanUps = 200;

std::string emailTrack(const std::string& emailKey) {
    // The prefix keeps an e-mail key and an address apart even if their texts are equal.
    return "email:" + emailKey;
}
std::string addressTrack(const std::string& address) {
    return "address:" + address;
}
}  // namespace

LoginThrottle::LoginThrottle(Store& store, Clock now, ThrottleLimits limits)
    : store_(store), now_(std::move(now)), limits_(limits) {}

Result<int> LoginThrottle::waitSeconds(const std::string& emailKey, const std::string& address) {
    const double now = now_();
    const auto until = store_.throttledUntil(emailTrack(emailKey), addressTrack(address));
    if (!until) return fail(until.error(), until.errorKind());
    // Rounded up, so that 0.2 s left is reported as 1 and not as 0, which would mean go ahead.
    return *until > now ? static_cast<int>(std::ceil(*until - now)) : 0;
}

void LoginThrottle::count(const std::string& key, int limit, double now) {
    const ThrottleLimits& limits = limits_;
    auto counted = store_.changeThrottle(key, [&](ThrottleTrack& t) {
        std::erase_if(t.failures, [&](double at) { return at <= now - limits.windowSeconds; });
        t.failures.push_back(now);
        // With a limit of 5, the fifth failure gives over = 0 and a wait of 1 s, the sixth 2 s,
        // the seventh 4 s. The fifteenth would give 1024 s and is cut to 900.
        const int over = static_cast<int>(t.failures.size()) - limit;
        if (over < 0) return;
        const double wait =
            std::min(limits.longestWaitSeconds, limits.firstWaitSeconds * std::pow(2.0, std::min(over, 30)));
        t.blockedUntil = now + wait;
        // Only the newest failures matter for the count.
        if (static_cast<int>(t.failures.size()) > limit + 32)
            t.failures.erase(t.failures.begin(), t.failures.end() - (limit + 32));
    });
    if (!counted) kzc::Debug::log(counted.error());
}

void LoginThrottle::failed(const std::string& emailKey, const std::string& address) {
    const double now = now_();
    count(emailTrack(emailKey), limits_.failuresPerEmail, now);
    count(addressTrack(address), limits_.failuresPerAddress, now);
    if (failuresSinceCleanUp_.fetch_add(1) + 1 >= kFailuresBetweenCleanUps) {
        failuresSinceCleanUp_.store(0);
        if (auto forgotten = store_.forgetThrottle(now, now - limits_.windowSeconds); !forgotten)
            kzc::Debug::log(forgotten.error());
    }
}

void LoginThrottle::succeeded(const std::string& emailKey) {
    // Left behind, the count only ends with its window: logged, the sign-in still stands.
    if (auto dropped = store_.dropThrottle(emailTrack(emailKey)); !dropped) kzc::Debug::log(dropped.error());
}

}  // namespace kzc::server
