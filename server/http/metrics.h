// The service's metrics in Prometheus's text format (prometheus-cpp's registry and text
// serializer), served at /metrics on a listener of its own. No label names a person, an
// address, a token or a path: routes are labelled by their template, statuses by number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/http/http_observer.h"

namespace prometheus {
class Counter;
class Gauge;
class Histogram;
class Registry;
template <typename T>
class Family;
}  // namespace prometheus

namespace kzc::server {

enum class UploadPhase { Receive, DecipherAndCheck, Analysis, Commit };

class ServiceMetrics {
  public:
    ServiceMetrics(std::string_view version, int analysisSlots);
    ~ServiceMetrics();
    ServiceMetrics(const ServiceMetrics&) = delete;
    ServiceMetrics& operator=(const ServiceMetrics&) = delete;

    // `route` is a template ("/viewer/{id}"); methods other than GET, HEAD and POST count as "other".
    void requestDone(std::string_view route, std::string_view method, int status, double seconds);
    void uploadPhase(UploadPhase phase, double seconds);
    void connectionOpened();
    void connectionClosed();
    void connectionRefused(RefusedBecause cause);
    void bodyBytesHeld(std::int64_t delta);
    void slotTaken();
    void slotFreed();
    void signInFailed();
    void signInThrottled();
    // `kind` is one of a few fixed words ("commit", "write", "unreachable", ...).
    void storeError(std::string_view kind);
    void recordStored(std::size_t bytes);
    // What is read only when scraped.
    void scraped(bool databaseUp, double spoolFreeBytes, double spoolSizeBytes);

    // The whole exposition, as GET /metrics returns it.
    std::string text() const;
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

  private:
    std::shared_ptr<prometheus::Registry> registry_;
    prometheus::Family<prometheus::Counter>* requests_;
    prometheus::Family<prometheus::Histogram>* requestSeconds_;
    prometheus::Family<prometheus::Histogram>* uploadPhases_;
    prometheus::Family<prometheus::Counter>* refused_;
    prometheus::Family<prometheus::Counter>* storeErrors_;
    prometheus::Gauge* slotsBusy_;
    prometheus::Gauge* connectionsOpen_;
    prometheus::Gauge* spoolBytes_;
    prometheus::Gauge* spoolFree_;
    prometheus::Gauge* spoolSize_;
    prometheus::Gauge* databaseUp_;
    prometheus::Counter* signInFailures_;
    prometheus::Counter* signInThrottled_;
    prometheus::Counter* recordsStored_;
    prometheus::Counter* recordBytesStored_;
};

// The seconds of a scope, given to the metrics as one upload phase when it ends (or earlier,
// with done()).
class PhaseTimer {
  public:
    PhaseTimer(ServiceMetrics* metrics, UploadPhase phase);
    ~PhaseTimer() { done(); }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;
    void done();

  private:
    ServiceMetrics* metrics_;
    UploadPhase phase_;
    std::int64_t startNs_;
};

}  // namespace kzc::server
