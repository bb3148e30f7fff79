/*
 * Keeps a record of what the app asks of the platform and passes address and clipboard requests to
 * optional hooks, whose refusal is logged and returned as false. Permissions are answered from a
 * set held here. Random numbers come from one seeded generator, so the order of draws decides the
 * values.
 */
#include "platform/engine/application.h"

#include "platform/base/debug_log.h"

namespace kzc::engine {

bool Application::openUrl(const std::string& url) {
    openedUrls.push_back(url);
    // Without a platform hook (headless, tests) the kept address is all there is to do.
    if (!openUrlHook || openUrlHook(url)) return true;
    kzc::Debug::log("No browser could be started for " + url);
    return false;
}

bool Application::copyText(const std::string& text) {
    copiedTexts.push_back(text);
    if (!copyTextHook || copyTextHook(text)) return true;
    kzc::Debug::log("The text could not be put on the clipboard");
    return false;
}

void Application::quit() {
    // The flag is set before the listeners run, so a listener that calls quit() again returns
    // here.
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
    // An empty range draws nothing, so the generator does not move on.
    if (maxExclusive <= minInclusive) return minInclusive;
    // Own mapping instead of std::uniform_int_distribution, so a seed gives the same numbers
    // with every standard library.
    auto span = static_cast<std::uint64_t>(maxExclusive - minInclusive);
    // Values from the largest usable multiple of `span` upwards are drawn again, which keeps the
    // remainders equally likely. For a span of 10 the last 5 values below UINT64_MAX are among
    // those refused.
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
    // Draws from a copy, redraws included. The forecast holds only for the same bounds and with no
    // draw or reseeding in between.
    std::mt19937_64 copy = rng_;
    return drawInRange(copy, minInclusive, maxExclusive);
}

}  // namespace kzc::engine
