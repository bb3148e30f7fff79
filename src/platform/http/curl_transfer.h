// One request on a libcurl easy handle: its options, body, streamed file parts, and what has
// come back so far. Owned and driven by CurlHttpClient.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/http/curl_library.h"
#include "platform/http/http_client.h"

namespace kzc::http {

struct Progress {
    std::uint64_t now = 0;
    std::uint64_t total = 0;
    bool operator==(const Progress&) const = default;
};

class CurlTransfer {
  public:
    // Sets the easy handle up; fails (without touching the network) on a bad request, such as a
    // file part whose file cannot be opened or a header holding a line break.
    static Result<std::unique_ptr<CurlTransfer>> create(Request request,
                                                        std::shared_ptr<RequestControl> control);

    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* easy() const { return easy_; }
    Request& request() { return request_; }
    RequestControl& control() { return *control_; }
    std::shared_ptr<RequestControl> sharedControl() const { return control_; }

    // Progress seen by libcurl and not yet reported.
    std::optional<Progress> takeUploadChange();
    std::optional<Progress> takeDownloadChange();
    // Brings the progress to libcurl's final counts once the transfer is over.
    void settleProgress();

    // The end state and reply for libcurl's result code.
    struct Outcome {
        Completion completion;
        std::optional<Response> response;
    };
    Outcome finish(CURLcode code);
    // The end state and reply when the caller aborted the request.
    Outcome abortNow();

  private:
    CurlTransfer(const CurlLibrary& lib, Request request, std::shared_ptr<RequestControl> control);
    Status setUp();
    Status setUpForm(const FormBody& form);
    Status setUpMultipart(const MultipartBody& body);
    std::optional<Response> replySoFar() const;
    bool connected() const;

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);

    const CurlLibrary& lib_;
    Request request_;
    std::shared_ptr<RequestControl> control_;
    CURL* easy_ = nullptr;
    curl_mime* mime_ = nullptr;
    curl_slist* headerList_ = nullptr;
    std::string formText_;
    char errorText_[CURL_ERROR_SIZE] = {};

    // The reply as it arrives; headers restart with every status line (interim 1xx replies).
    Response reply_;
    bool headersComplete_ = false;
    bool replyTooLarge_ = false;

    Progress upload_, download_;
    Progress reportedUpload_, reportedDownload_;
};

}  // namespace kzc::http
