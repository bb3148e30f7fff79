#include "platform/engine/application.h"

#include "platform/base/debug_log.h"

namespace kzc::engine {

void Application::openUrl(const std::string& url) {
    openedUrls.push_back(url);
    if (openUrlHook) openUrlHook(url);
}

void Application::quit() {
    if (quitRequested_) return;
    quitRequested_ = true;
    for (auto& l : quitListeners) l();
}

bool Application::hasUserAuthorizedPermission(const std::string& permission) const {
    return grantedPermissions.count(permission) > 0;
}

void Application::requestUserPermission(const std::string& permission) {
    requestedPermissions.push_back(permission);
    if (grantOnRequest) grantedPermissions.insert(permission);
}

namespace {

int drawInRange(std::mt19937_64& rng, int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // Own mapping instead of std::uniform_int_distribution, so a seed gives the same numbers
    // with every standard library.
    auto span = static_cast<std::uint64_t>(maxExclusive - minInclusive);
    std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    std::uint64_t r;
    do {
        r = rng();
    } while (r >= limit);
    return minInclusive + static_cast<int>(r % span);
}

}  // namespace

int Application::randomRange(int minInclusive, int maxExclusive) {
    return drawInRange(rng_, minInclusive, maxExclusive);
}

int Application::peekRandomRange(int minInclusive, int maxExclusive) const {
    std::mt19937_64 copy = rng_;
    return drawInRange(copy, minInclusive, maxExclusive);
}

}  // namespace kzc::engine
