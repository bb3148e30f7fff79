// Keeps the pages of spooled bodies that their handlers have read out of the process's resident
// set while the handlers wait on something else. What a handler hands on reads them in again
// (the store writes the record file from them, then waits for its disk and its lock), so a
// thread drops them every few milliseconds until the handler is done; the bytes stay readable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kzc::server {

class RequestBody;

class SpoolPageDropper {
  public:
    explicit SpoolPageDropper(std::chrono::milliseconds every = std::chrono::milliseconds(5));
    ~SpoolPageDropper();
    SpoolPageDropper(const SpoolPageDropper&) = delete;
    SpoolPageDropper& operator=(const SpoolPageDropper&) = delete;

    // Drops the body's pages now and from then on; a body in memory is left alone.
    void add(const RequestBody& body);
    // After this returns the body's pages are no longer touched, so it may be discarded.
    void remove(const RequestBody& body);

  private:
    void run();
    const std::chrono::milliseconds every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<const RequestBody*> bodies_;
    std::thread thread_;
};

}  // namespace kzc::server
