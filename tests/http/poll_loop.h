// Drives an HttpClient the way the engine does, one poll() per "frame", recording whether a
// callback ever runs outside poll().
#pragma once

#include <chrono>
#include <thread>

#include "platform/http/http_client.h"

namespace kzc::http::testing {

class PollLoop {
  public:
    explicit PollLoop(HttpClient& client) : client_(client) {}

    // Polls every millisecond until `done()` holds or `limit` passes; true when it held.
    template <class Done>
    bool runUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            polling_ = true;
            client_.poll();
            polling_ = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // For callbacks: true only while poll() runs on the thread that made the loop.
    bool insidePoll() const { return polling_ && std::this_thread::get_id() == thread_; }

  private:
    HttpClient& client_;
    bool polling_ = false;
    std::thread::id thread_ = std::this_thread::get_id();
};

}  // namespace kzc::http::testing
