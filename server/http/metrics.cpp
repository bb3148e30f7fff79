/*
 * Registers the service's metrics in a registry of its own when constructed, then updates them
 * through raw pointers as events come in. Metrics whose labels are known beforehand are created at
 * once and start at zero, while those labelled by route are created when first seen. A scrape
 * first stores the values passed to scraped() and then calls text(), which serialises the whole
 * registry. PhaseTimer measures a scope and reports it through uploadPhase().
 */
#include "server/http/metrics.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <chrono>

namespace kzc::server {
namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;

// From a fast page to a large upload waiting for its turn and its commit.
const prometheus::Histogram::BucketBoundaries kSecondsBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                              1,     2.5,  5,     10,   30,  60};

// Keeps the number of series small, since the method is text chosen by the client and each new
// label value would add a series. The comparison is case-sensitive, so "DELETE" and "get" both
// become "other".
std::string methodLabel(std::string_view method) {
    if (method == "GET" || method == "HEAD" || method == "POST") return std::string(method);
    return "other";
}

// The constructor and uploadPhase() both take their label from here, so they address the same
// series. With no default case, a compiler that checks switches can point out a phase added
// without a label; the last return covers values outside the enumeration.
const char* phaseLabel(UploadPhase phase) {
    switch (phase) {
        case UploadPhase::Receive:
            return "receive";
        case UploadPhase::DecipherAndCheck:
            return "decipher_check";
        case UploadPhase::Analysis:
            return "analysis";
        case UploadPhase::Commit:
            return "commit";
    }
    return "receive";
}

// Works like phaseLabel: the series created at the start and the later increments have to agree on
// these words, which the metric's help text also lists.
const char* causeLabel(RefusedBecause cause) {
    switch (cause) {
        case RefusedBecause::TooManyConnections:
            return "total";
        case RefusedBecause::TooManyFromAddress:
            return "per_address";
        case RefusedBecause::HeaderDeadline:
            return "header_deadline";
        case RefusedBecause::SlowBody:
            return "slow_body";
    }
    return "total";
}

// Uses the steady clock, so changes to the system time don't distort a measurement. The number has
// meaning only as a difference from another call.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Families and series belong to the registry, so the raw pointers stored here stay valid as long
// as registry_ does. Names and labels are what dashboards and alerts query, so changing one breaks
// them.
ServiceMetrics::ServiceMetrics(std::string_view version, int analysisSlots)
    : registry_(std::make_shared<prometheus::Registry>()) {
    auto& r = *registry_;
    // The value is fixed at 1 and the information sits in the label, the usual form for build data
    // in Prometheus.
    BuildGauge()
        .Name("kzc_build_info")
        .Help("The running build: 1, labelled with its version")
        .Register(r)
        .Add({{"version", std::string(version)}})
        .Set(1);
    // No series is created yet, because the routes are not known here; requestDone() adds them.
    requests_ = &BuildCounter()
                     .Name("kzc_http_requests_total")
                     .Help("Requests answered, by route template, method and status")
                     .Register(r);
    requestSeconds_ = &BuildHistogram()
                           .Name("kzc_http_request_duration_seconds")
                           .Help("From a request's headers to its reply, by route template")
                           .Register(r);
    uploadPhases_ =
        &BuildHistogram()
             .Name("kzc_upload_phase_seconds")
             .Help("Seconds of each phase of an upload: receive, decipher_check, analysis, commit")
             .Register(r);
    // Every phase has its series from the start, so that a rate over them is never absent.
    for (auto phase :
         {UploadPhase::Receive, UploadPhase::DecipherAndCheck, UploadPhase::Analysis, UploadPhase::Commit})
        uploadPhases_->Add({{"phase", phaseLabel(phase)}}, kSecondsBuckets);
    // Set once and not remembered, since the number of slots doesn't change afterwards. Compared
    // with the busy gauge below, it shows how full the slots are.
    BuildGauge()
        .Name("kzc_analysis_slots")
        .Help("Records that may be deciphered and analysed at once")
        .Register(r)
        .Add({})
        .Set(analysisSlots);
    // Add({}) creates the one series without labels. Keeping the pointer to it saves looking up
    // the labels on later updates.
    slotsBusy_ = &BuildGauge()
                      .Name("kzc_analysis_slots_busy")
                      .Help("Analysis slots in use; uploads beyond them wait")
                      .Register(r)
                      .Add({});
    connectionsOpen_ =
        &BuildGauge().Name("kzc_connections_open").Help("Client connections held").Register(r).Add({});
    refused_ =
        &BuildCounter()
             .Name("kzc_connections_refused_total")
             .Help("Connections refused or cut, by cause: total, per_address, header_deadline, slow_body")
             .Register(r);
    // Creates a zero series for each cause, so the first refusal appears as a rise from 0 and not
    // as a new series. A cause added to the enumeration belongs in this list too.
    for (auto cause : {RefusedBecause::TooManyConnections, RefusedBecause::TooManyFromAddress,
                       RefusedBecause::HeaderDeadline, RefusedBecause::SlowBody})
        refused_->Add({{"cause", causeLabel(cause)}});
    signInFailures_ = &BuildCounter()
                           .Name("kzc_sign_in_failures_total")
                           .Help("Sign-ins refused for a wrong e-mail or password")
                           .Register(r)
                           .Add({});
    signInThrottled_ = &BuildCounter()
                            .Name("kzc_sign_in_throttled_total")
                            .Help("Sign-in attempts turned away to wait")
                            .Register(r)
                            .Add({});
    storeErrors_ = &BuildCounter()
                        .Name("kzc_store_errors_total")
                        .Help("Store operations that failed, by kind")
                        .Register(r);
    // These kinds show as zero before any failure. Another kind passed to storeError() gets its
    // series when it first occurs.
    for (const char* kind : {"commit", "write", "unreachable"}) storeErrors_->Add({{"kind", kind}});
    // Reads 0 until the first call of scraped(), as do the two file system gauges below.
    databaseUp_ = &BuildGauge()
                       .Name("kzc_database_up")
                       .Help("1 when the store answered at the last scrape, else 0")
                       .Register(r)
                       .Add({});
    // A running sum of the changes given to bodyBytesHeld(), not a measurement of memory or disk.
    spoolBytes_ = &BuildGauge()
                       .Name("kzc_spool_bytes")
                       .Help("Request body bytes held while they are read (in memory or spool files)")
                       .Register(r)
                       .Add({});
    spoolFree_ = &BuildGauge()
                      .Name("kzc_spool_filesystem_free_bytes")
                      .Help("Free bytes on the spool folder's file system")
                      .Register(r)
                      .Add({});
    spoolSize_ = &BuildGauge()
                      .Name("kzc_spool_filesystem_size_bytes")
                      .Help("Size of the spool folder's file system")
                      .Register(r)
                      .Add({});
    recordsStored_ = &BuildCounter()
                          .Name("kzc_records_stored_total")
                          .Help("Records stored with their analysis by this instance")
                          .Register(r)
                          .Add({});
    // Divided by the record count above, this gives the average size of a stored record.
    recordBytesStored_ = &BuildCounter()
                              .Name("kzc_record_bytes_stored_total")
                              .Help("Bytes of the records stored by this instance, as uploaded")
                              .Register(r)
                              .Add({});
}

ServiceMetrics::~ServiceMetrics() = default;

// Add() returns the existing series when the labels match and creates one otherwise, so the same
// call serves the first and later requests. The route is used as given: passing real paths instead
// of templates would add a series for each path and keep it in memory.
void ServiceMetrics::requestDone(std::string_view route, std::string_view method, int status,
                                 double seconds) {
    requests_
        ->Add({{"route", std::string(route)},
               {"method", methodLabel(method)},
               {"status", std::to_string(status)}})
        .Increment();
    // Labelled by route alone, because each histogram series already brings a counter for each
    // bucket. A request of 0.3 s lands in the bucket that ends at 0.5.
    requestSeconds_->Add({{"route", std::string(route)}}, kSecondsBuckets).Observe(seconds);
}

void ServiceMetrics::uploadPhase(UploadPhase phase, double seconds) {
    // Finds the series made in the constructor. The bucket list is the same one, as series of a
    // family should share their boundaries to be added up.
    uploadPhases_->Add({{"phase", phaseLabel(phase)}}, kSecondsBuckets).Observe(seconds);
}

void ServiceMetrics::connectionOpened() {
    connectionsOpen_->Increment();
}
void ServiceMetrics::connectionClosed() {
    // Has to be matched with connectionOpened(), or the gauge drifts for as long as the process
    // runs.
    connectionsOpen_->Decrement();
}
void ServiceMetrics::connectionRefused(RefusedBecause cause) {
    refused_->Add({{"cause", causeLabel(cause)}}).Increment();
}
void ServiceMetrics::bodyBytesHeld(std::int64_t delta) {
    // The change keeps its sign, so bytes let go arrive as a negative number. The conversion to
    // double is exact up to 2^53.
    spoolBytes_->Increment(static_cast<double>(delta));
}
// Each call needs one slotFreed() on every path, failures included, or the slot goes on showing as
// busy.
void ServiceMetrics::slotTaken() {
    slotsBusy_->Increment();
}
void ServiceMetrics::slotFreed() {
    slotsBusy_->Decrement();
}
void ServiceMetrics::signInFailed() {
    signInFailures_->Increment();
}
void ServiceMetrics::signInThrottled() {
    signInThrottled_->Increment();
}
void ServiceMetrics::storeError(std::string_view kind) {
    // The word becomes a label as it is, so an error message passed here would create a series for
    // each different text.
    storeErrors_->Add({{"kind", std::string(kind)}}).Increment();
}
void ServiceMetrics::recordStored(std::size_t bytes) {
    // One call moves both counters; an empty record still counts as a record and adds no bytes.
    recordsStored_->Increment();
    recordBytesStored_->Increment(static_cast<double>(bytes));
}

// To be called before text() in the same scrape, which otherwise shows the values of the previous
// one.
void ServiceMetrics::scraped(bool databaseUp, double spoolFreeBytes, double spoolSizeBytes) {
    databaseUp_->Set(databaseUp ? 1 : 0);
    spoolFree_->Set(spoolFreeBytes);
    spoolSize_->Set(spoolSizeBytes);
}

// Collects the values at the moment of the call, and changes none of them.
std::string ServiceMetrics::text() const {
    return prometheus::TextSerializer().Serialize(registry_->Collect());
}

// The clock starts here. Null metrics are accepted and make the timer do nothing; otherwise the
// metrics must outlive it.
PhaseTimer::PhaseTimer(ServiceMetrics* metrics, UploadPhase phase)
    : metrics_(metrics), phase_(phase), startNs_(nowNs()) {}

// The first call reports and clears the pointer, so the destructor's call after an early done()
// adds no second observation.
void PhaseTimer::done() {
    if (!metrics_) return;
    // Nanoseconds become seconds: a difference of 1500000000 is reported as 1.5.
    metrics_->uploadPhase(phase_, static_cast<double>(nowNs() - startNs_) / 1e9);
    metrics_ = nullptr;
}

}  // namespace kzc::server
