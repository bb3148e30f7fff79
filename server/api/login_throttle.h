// Back-off for password guessing. Failed sign-ins are counted per e-mail address and per
// client address over a sliding window; from the limit on, each further attempt must wait,
// twice as long after every further failure. Counting per submitted e-mail, whether or not an
// account has it, keeps the replies for unknown and known addresses alike. The counts live in
// the store, so that every instance on one database sees the failures of all of them.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "server/store/store.h"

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
    // Seconds on a clock every instance shares (the wall clock, or a test's).
    using Clock = std::function<double()>;

    LoginThrottle(Store& store, Clock now, ThrottleLimits limits = {});

    // Whole seconds to wait before this e-mail may be tried from this address; 0: go ahead. An
    // error when the store cannot say.
    Result<int> waitSeconds(const std::string& emailKey, const std::string& address);
    void failed(const std::string& emailKey, const std::string& address);
    // A good password clears the e-mail's count (not the address's: one valid account must not
    // let guesses at the others go on unthrottled).
    void succeeded(const std::string& emailKey);

  private:
    void count(const std::string& key, int limit, double now);

    Store& store_;
    Clock now_;
    ThrottleLimits limits_;
    std::atomic<int> failuresSinceCleanUp_{0};
};

}  // namespace kzc::server
