// Back-off for password guessing. Failed sign-ins are counted per e-mail address and per
// client address over a sliding window; from the limit on, each further attempt must wait,
// twice as long after every further failure. Counting per submitted e-mail, whether or not an
// account has it, keeps the replies for unknown and known addresses alike.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kzc::server {

struct ThrottleLimits {
    int failuresPerEmail = 5;
    int failuresPerAddress = 20;
    double windowSeconds = 600;
    double firstWaitSeconds = 1;
    double longestWaitSeconds = 900;
};

class LoginThrottle {
  public:
    using Clock = std::function<double()>;  // seconds on a monotonic clock

    explicit LoginThrottle(Clock now, ThrottleLimits limits = {});

    // Whole seconds to wait before this e-mail may be tried from this address; 0: go ahead.
    int waitSeconds(const std::string& emailKey, const std::string& address);
    void failed(const std::string& emailKey, const std::string& address);
    // A good password clears the e-mail's count (not the address's: one valid account must not
    // let guesses at the others go on unthrottled).
    void succeeded(const std::string& emailKey);

  private:
    struct Track {
        std::deque<double> failures;
        double blockedUntil = 0;
    };
    using Tracks = std::unordered_map<std::string, Track>;
    void count(Tracks& tracks, const std::string& key, int limit, double now);
    void forgetOld(Tracks& tracks, double now);

    Clock now_;
    ThrottleLimits limits_;
    std::mutex mutex_;
    Tracks byEmail_;
    Tracks byAddress_;
};

}  // namespace kzc::server
