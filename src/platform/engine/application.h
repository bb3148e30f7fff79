// Application services: data folder, version, reachability, browser, quit, screen, permissions,
// random numbers. Platform reactions (open an address, quit) go through replaceable hooks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kzc::engine {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

class Application {
  public:
    std::string persistentDataPath;
    std::string version;
    std::string versionCode;
    NetworkReachability internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    bool neverSleep = false;  // keep the screen on

    // The device's wall clock, for dates people read (the measurement date, the recent-files
    // time). Never the engine clock: that one stalls, caps long frames and follows the time scale.
    std::function<std::chrono::system_clock::time_point()> wallClock = [] {
        return std::chrono::system_clock::now();
    };
    std::chrono::system_clock::time_point wallNow() const { return wallClock(); }

    // Opens an address in the system browser; every address is also kept in `openedUrls`. False
    // when the platform could start no browser (the failure is logged).
    bool openUrl(const std::string& url);
    std::vector<std::string> openedUrls;
    std::function<bool(const std::string&)> openUrlHook;

    // Puts a text on the system clipboard; false (and logged) when there is none.
    bool copyText(const std::string& text);
    std::vector<std::string> copiedTexts;
    std::function<bool(const std::string&)> copyTextHook;

    // Asks the app to quit: runs the quit listeners once, then the engine stops running frames.
    void quit();
    bool quitRequested() const { return quitRequested_; }
    std::vector<std::function<void()>> quitListeners;

    // Runtime permissions; the desktop grants what is asked.
    bool hasUserAuthorizedPermission(const std::string& permission) const;
    void requestUserPermission(const std::string& permission);
    std::vector<std::string> requestedPermissions;
    std::set<std::string> grantedPermissions;
    bool grantOnRequest = true;

    // A uniformly random integer in [minInclusive, maxExclusive).
    int randomRange(int minInclusive, int maxExclusive);
    // The number the next randomRange(minInclusive, maxExclusive) will return, without drawing it
    // (to prepare ahead for what it will choose).
    int peekRandomRange(int minInclusive, int maxExclusive) const;
    void seedRandom(std::uint64_t seed) { rng_.seed(seed); }

  private:
    bool quitRequested_ = false;
    std::mt19937_64 rng_{0};
};

}  // namespace kzc::engine
