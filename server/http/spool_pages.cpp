/*
 * Runs a thread that calls dropResidentPages on each registered body once per interval and sleeps
 * while there is none. The list and the stop flag are shared under one mutex.
 */
#include "server/http/spool_pages.h"

#include <algorithm>

#include "server/http/request_body.h"

namespace kzc::server {

// thread_ is declared last, so the mutex, flag and list exist before run() uses them.
SpoolPageDropper::SpoolPageDropper(std::chrono::milliseconds every)
    : every_(every), thread_([this] { run(); }) {}

SpoolPageDropper::~SpoolPageDropper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SpoolPageDropper::add(const RequestBody& body) {
    if (!body.spooled()) return;
    std::lock_guard lock(mutex_);
    body.dropResidentPages();
    bodies_.push_back(&body);
    wake_.notify_all();
}

void SpoolPageDropper::remove(const RequestBody& body) {
    std::lock_guard lock(mutex_);
    bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), &body), bodies_.end());
}

void SpoolPageDropper::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (bodies_.empty()) {
            wake_.wait(lock, [this] { return stopping_ || !bodies_.empty(); });
            continue;
        }
        // Only stopping_ ends this wait early; a notify from add() leaves the interval running.
        wake_.wait_for(lock, every_, [this] { return stopping_; });
        // Under the lock: a body being removed waits, so none is unmapped while dropped here.
        for (const RequestBody* body : bodies_) body->dropResidentPages();
    }
}

}  // namespace kzc::server
