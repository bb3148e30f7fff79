/*
 * Runs HTTP requests side by side on one libcurl multi handle, without threads or blocking.
 * Sending only registers a request, either as an active transfer or as one that could not start;
 * everything else happens in poll(). Each poll gathers failed starts, aborted requests, progress
 * and completions into a list of deliveries, and runs the callbacks last. A caller must therefore
 * keep polling for its requests to advance and for their callbacks to arrive.
 */
#include "platform/http/curl_http_client.h"

#include <algorithm>
#include <functional>

#include "platform/base/debug_log.h"

namespace kzc::http {

CurlHttpClient::CurlHttpClient() : lib_(curlLibrary()) {
    if (!lib_) return;  // every request then ends in Error
    multi_ = lib_->multi_init();
    if (!multi_) kzc::Debug::log("HTTP client: could not create the multi handle");
}

// Each easy handle leaves the multi handle before its transfer frees it, and the multi handle goes
// last. Without a library `active_` stays empty, so the null `lib_` is not used.
CurlHttpClient::~CurlHttpClient() {
    for (auto& transfer : active_) lib_->multi_remove_handle(multi_, transfer->easy());
    active_.clear();
    if (multi_) lib_->multi_cleanup(multi_);
}

// Does not report a failure directly: the reason waits in `notStarted_`, so the caller holds its
// handle before onFinished can run.
RequestHandle CurlHttpClient::send(Request request) {
    auto control = std::make_shared<RequestControl>();
    if (!multi_) {
        notStarted_.push_back({std::move(request), control, "the HTTP client is not available"});
        return RequestHandle(control);
    }
    // The transfer takes the request; keep a copy of the callbacks in case it cannot start.
    Request fallback;
    // Only onFinished is needed, because a request that never started has no progress to report.
    fallback.onFinished = request.onFinished;
    auto transfer = CurlTransfer::create(std::move(request), control);
    if (!transfer) {
        notStarted_.push_back({std::move(fallback), control, transfer.error()});
        return RequestHandle(control);
    }
    if (const CURLMcode added = lib_->multi_add_handle(multi_, (*transfer)->easy()); added != CURLM_OK) {
        notStarted_.push_back({std::move(fallback), control, lib_->multi_strerror(added)});
        return RequestHandle(control);
    }
    active_.push_back(std::move(*transfer));
    return RequestHandle(control);
}

// Hands ownership to the caller and takes the handle off the multi handle, which must happen
// before the transfer is destroyed. Returns null for a handle that is not active.
std::unique_ptr<CurlTransfer> CurlHttpClient::detach(CURL* easy) {
    const auto it =
        std::find_if(active_.begin(), active_.end(), [easy](const auto& t) { return t->easy() == easy; });
    if (it == active_.end()) return nullptr;
    auto transfer = std::move(*it);
    active_.erase(it);
    lib_->multi_remove_handle(multi_, easy);
    return transfer;
}

void CurlHttpClient::poll() {
    // A callback that polls again would deliver out of order; the outer poll finishes the frame.
    if (polling_) return;
    polling_ = true;
    // Clears the flag on every way out, including an exception thrown by a callback.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{polling_};

    // Callbacks run after the client's own state is settled, so they may send or abort freely.
    std::vector<std::function<void()>> deliveries;
    const auto deliverCompletion =
        [&deliveries](std::function<void(const Completion&, const Response*)> onFinished,
                      std::shared_ptr<RequestControl> control, CurlTransfer::Outcome outcome) {
            // The closure owns the outcome, so the Response pointer given to onFinished is valid
            // during the call but must not be kept.
            deliveries.push_back([onFinished = std::move(onFinished), control = std::move(control),
                                  outcome = std::move(outcome)] {
                // Set before the callback, so the callback already sees its request as finished.
                control->finished = true;
                if (onFinished)
                    onFinished(outcome.completion, outcome.response ? &*outcome.response : nullptr);
            });
        };
    // Copies the callback and shares the control, since the transfer may be gone when the delivery
    // runs. The abort flag is tested at delivery because an earlier callback in the same round may
    // have set it.
    const auto deliverProgress = [&deliveries](CurlTransfer& transfer) {
        auto& request = transfer.request();
        auto control = transfer.sharedControl();
        if (auto up = transfer.takeUploadChange(); up && request.onUploadProgress)
            deliveries.push_back([fn = request.onUploadProgress, control, up = *up] {
                if (!control->abortRequested) fn(up.now, up.total);
            });
        if (auto down = transfer.takeDownloadChange(); down && request.onDownloadProgress)
            deliveries.push_back([fn = request.onDownloadProgress, control, down = *down] {
                if (!control->abortRequested) fn(down.now, down.total);
            });
    };

    for (auto& waiting : std::exchange(notStarted_, {})) {
        CurlTransfer::Outcome outcome;
        outcome.completion = Completion{State::Error, waiting.reason};
        deliverCompletion(std::move(waiting.request.onFinished), std::move(waiting.control),
                          std::move(outcome));
    }

    // Collected first because detach erases from `active_`, which would invalidate the loop's
    // iterator.
    std::vector<CURL*> aborted;
    for (const auto& transfer : active_)
        if (transfer->control().abortRequested) aborted.push_back(transfer->easy());
    for (CURL* easy : aborted) {
        auto transfer = detach(easy);
        deliverCompletion(std::move(transfer->request().onFinished), transfer->sharedControl(),
                          transfer->abortNow());
    }

    if (multi_ && !active_.empty()) {
        int running = 0;
        lib_->multi_perform(multi_, &running);

        // The handle and result are copied out because a message from multi_info_read does not
        // survive the removal of its handle.
        std::vector<std::pair<CURL*, CURLcode>> done;
        int queued = 0;
        while (CURLMsg* message = lib_->multi_info_read(multi_, &queued))
            if (message->msg == CURLMSG_DONE) done.emplace_back(message->easy_handle, message->data.result);

        // Queued ahead of the completions, so a request's progress reaches the app before its end.
        for (auto& transfer : active_) deliverProgress(*transfer);
        for (const auto& [easy, code] : done) {
            auto transfer = detach(easy);
            if (!transfer) continue;
            if (code == CURLE_OK) {
                transfer->settleProgress();
                deliverProgress(*transfer);
            }
            auto outcome = transfer->finish(code);
            deliverCompletion(std::move(transfer->request().onFinished), transfer->sharedControl(),
                              std::move(outcome));
        }
    }

    // `polling_` is still set here, so a poll() made inside a callback returns at once.
    for (auto& deliver : deliveries) deliver();
}

}  // namespace kzc::http
