// The HTTP client port on libcurl: one multi handle, moved on without blocking by poll().
//
// How libcurl's result codes become end states (and whether the completion carries a Response):
//
//   libcurl result                                   State               Response
//   -----------------------------------------------  ------------------  ------------------------------
//   CURLE_OK (any status code)                       Finished            yes
//   CURLE_OPERATION_TIMEDOUT, not yet connected      ConnectionTimedOut  no
//   CURLE_OPERATION_TIMEDOUT, connected              TimedOut            yes once status line and
//                                                                        headers arrived, else no
//   abort() through the RequestHandle                Aborted             same rule as TimedOut
//   CURLE_COULDNT_CONNECT (refused)                  Error               no
//   CURLE_GOT_NOTHING (closed without a reply)       Error               no
//   CURLE_PARTIAL_FILE, CURLE_RECV_ERROR (cut off)   Error               no
//   CURLE_SEND_ERROR, TLS failures, unreadable file,
//   bad URL, any other code                          Error               no
//
// The failure message is libcurl's own text; it never holds header or form values.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "platform/http/curl_transfer.h"
#include "platform/http/http_client.h"

namespace kzc::http {

class CurlHttpClient final : public HttpClient {
  public:
    CurlHttpClient();
    ~CurlHttpClient() override;  // drops requests in flight without calling their callbacks
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    RequestHandle send(Request request) override;
    void poll() override;
    std::size_t activeCount() const override { return active_.size() + notStarted_.size(); }

  private:
    struct NotStarted {
        Request request;
        std::shared_ptr<RequestControl> control;
        std::string reason;
    };

    std::unique_ptr<CurlTransfer> detach(CURL* easy);

    const CurlLibrary* lib_;
    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<CurlTransfer>> active_;
    std::vector<NotStarted> notStarted_;  // reported as Error by the next poll()
    bool polling_ = false;
};

}  // namespace kzc::http
