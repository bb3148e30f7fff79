/*
 * Delays sign-ins after repeated failures. failed() records the time under both the e-mail and the
 * address, count() derives blockedUntil from the failures inside the window, and waitSeconds()
 * reports the longer of the two blocks. It only reports, so the caller must ask before each
 * attempt. One mutex guards both maps; count and forgetOld expect it to be held.
 */
#include "server/login_throttle.h"

#include <algorithm>
#include <cmath>

namespace kzc::server {
namespace {
// Beyond this many tracked keys, tracks with nothing inside the window are dropped.
constexpr std::size_t kTracksBeforeCleanUp = 10000;
}  // namespace

LoginThrottle::LoginThrottle(Clock now, ThrottleLimits limits) : now_(std::move(now)), limits_(limits) {}

int LoginThrottle::waitSeconds(const std::string& emailKey, const std::string& address) {
    std::lock_guard lock(mutex_);
    const double now = now_();
    double until = 0;
    if (auto it = byEmail_.find(emailKey); it != byEmail_.end()) until = it->second.blockedUntil;
    if (auto it = byAddress_.find(address); it != byAddress_.end())
        until = std::max(until, it->second.blockedUntil);
    // Rounded up, so 0.2 s left is reported as 1 and never as 0.
    return until > now ? static_cast<int>(std::ceil(until - now)) : 0;
}

void LoginThrottle::count(Tracks& tracks, const std::string& key, int limit, double now) {
    if (tracks.size() > kTracksBeforeCleanUp) forgetOld(tracks, now);
    Track& t = tracks[key];
    while (!t.failures.empty() && t.failures.front() <= now - limits_.windowSeconds) t.failures.pop_front();
    t.failures.push_back(now);
    // With a limit of 5, the fifth failure gives 1 s, the sixth 2 s and the seventh 4 s; the
    // fifteenth would give 1024 s and is cut to 900.
    const int over = static_cast<int>(t.failures.size()) - limit;
    if (over < 0) return;
    const double wait =
        std::min(limits_.longestWaitSeconds, limits_.firstWaitSeconds * std::pow(2.0, std::min(over, 30)));
    t.blockedUntil = now + wait;
    // Only the newest failures matter for the count.
    while (static_cast<int>(t.failures.size()) > limit + 32) t.failures.pop_front();
}

// A block can outlast the window (900 s against 600 s), so a track goes only when both are over.
void LoginThrottle::forgetOld(Tracks& tracks, double now) {
    std::erase_if(tracks, [&](const auto& entry) {
        const Track& t = entry.second;
        return t.blockedUntil <= now &&
               (t.failures.empty() || t.failures.back() <= now - limits_.windowSeconds);
    });
}

void LoginThrottle::failed(const std::string& emailKey, const std::string& address) {
    std::lock_guard lock(mutex_);
    const double now = now_();
    count(byEmail_, emailKey, limits_.failuresPerEmail, now);
    count(byAddress_, address, limits_.failuresPerAddress, now);
}

void LoginThrottle::succeeded(const std::string& emailKey) {
    std::lock_guard lock(mutex_);
    byEmail_.erase(emailKey);
}

}  // namespace kzc::server
