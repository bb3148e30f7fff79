// What the request handlers share: the store, the addresses, the limits and the service's counters.
// The service fills it at start; the handlers only read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <semaphore>
#include <string>

#include "server/http/http_server.h"
#include "server/http/metrics.h"
#include "server/store/store.h"

namespace kzc::server {

class LoginThrottle;

using AnalysisSlots = std::counting_semaphore<256>;

// Holds one analysis slot for its lifetime.
class AnalysisSlot {
  public:
    explicit AnalysisSlot(AnalysisSlots& slots, ServiceMetrics* metrics = nullptr)
        : slots_(slots), metrics_(metrics) {
        slots_.acquire();
        if (metrics_) metrics_->slotTaken();
    }
    ~AnalysisSlot() {
        if (metrics_) metrics_->slotFreed();
        slots_.release();
    }
    AnalysisSlot(const AnalysisSlot&) = delete;
    AnalysisSlot& operator=(const AnalysisSlot&) = delete;

  private:
    AnalysisSlots& slots_;
    ServiceMetrics* metrics_;
};

// What the handlers share.
struct ServiceContext {
    Store* db = nullptr;
    std::filesystem::path dataDir;
    std::string publicBase;  // absolute, ends in "/"
    std::string basePath;    // starts and ends in "/"
    std::int64_t tokenTtlSeconds = 0;
    std::int64_t sessionTtlSeconds = 0;
    std::int64_t viewerTtlSeconds = 0;
    bool secureCookies = false;
    LoginThrottle* throttle = nullptr;
    AnalysisSlots* analysisSlots = nullptr;
    ServiceMetrics* metrics = nullptr;
};

std::int64_t unixNow();

// The reply while the store does not answer: 503 with a Retry-After, the usual JSON body. The
// request changed nothing, so the same request may be sent again as it was.
inline constexpr int kStoreRetrySeconds = 5;
HttpResponse storeUnavailable();

}  // namespace kzc::server
