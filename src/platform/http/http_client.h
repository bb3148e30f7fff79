// The HTTP client port: what a controller needs to post a form or a multipart upload and hear
// back about it. Engine-free; the real adapter is CurlHttpClient.
//
// Every callback of a request is called only from inside HttpClient::poll(), which the engine
// calls once per frame on the main thread, so controllers never see another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kzc::http {

// How a request ended. Whether a Response comes with it:
//
//   Finished            always: a whole reply arrived (any status code)
//   Error               when the reply's status line and headers had arrived before the connection
//                       failed or broke, or the reply passed Request::replyLimit: the part that came
//   Aborted             when the reply's status line and headers had arrived before abort()
//   TimedOut            when the reply's status line and headers had arrived before the limit
//   ConnectionTimedOut  always, an empty one (status 0): the connection was never made
enum class State { Finished, Error, Aborted, TimedOut, ConnectionTimedOut };

std::string_view stateName(State state);

enum class Method { Post };

// A reply from the analysis service is a few kilobytes; anything near this is a faulty service.
inline constexpr std::size_t kDefaultReplyLimit = std::size_t{16} << 20;

struct Header {
    std::string name;
    std::string value;
};

struct FormField {
    std::string name;
    std::string value;
};

// Sent as application/x-www-form-urlencoded, fields in the given order.
struct FormBody {
    std::vector<FormField> fields;
};

// One part of a multipart/form-data body: a text value, or a file streamed from disk.
struct MultipartPart {
    std::string name;
    std::string text;         // text parts
    std::string filePath;     // file parts: read when the request is sent, streamed, never held whole
    std::string fileName;     // file parts: the file name the server sees
    std::string contentType;  // file parts
    bool isFile = false;

    static MultipartPart textPart(std::string name, std::string value);
    static MultipartPart filePart(std::string name, std::string path, std::string fileName,
                                  std::string contentType = "application/octet-stream");
};

// Sent as multipart/form-data, parts in the given order.
struct MultipartBody {
    std::vector<MultipartPart> parts;
};

struct Response {
    int statusCode = 0;
    std::vector<Header> headers;  // in the order received
    std::string body;             // as much of the body as arrived

    // First header with this name (compared without case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

// What a finished request reports beside its reply.
struct Completion {
    State state = State::Finished;
    std::string failureMessage;  // empty when the request holds no failure
};

struct Request {
    Method method = Method::Post;
    std::string url;
    std::variant<std::monostate, FormBody, MultipartBody> body;
    std::vector<Header> headers;                      // sent in this order
    std::chrono::milliseconds timeout{60000};         // the whole request
    std::chrono::milliseconds connectTimeout{30000};  // making the connection
    // The most reply body bytes taken in; a longer reply ends the request as Error.
    std::size_t replyLimit = kDefaultReplyLimit;

    // Bytes of the request body sent so far and the body's length.
    std::function<void(std::uint64_t sent, std::uint64_t total)> onUploadProgress;
    // Bytes of the reply body received so far and its announced length (0 when unknown); the
    // last report of a Finished request always has both equal, announced or not.
    std::function<void(std::uint64_t received, std::uint64_t total)> onDownloadProgress;
    // Called once; `response` is null when there is no reply.
    std::function<void(const Completion& completion, const Response* response)> onFinished;
};

// Shared between a handle and the client that runs its request. Main thread only.
struct RequestControl {
    bool abortRequested = false;
    bool finished = false;
};

// The caller's hold on one request. Copies refer to the same request.
class RequestHandle {
  public:
    RequestHandle() = default;
    explicit RequestHandle(std::shared_ptr<RequestControl> control) : control_(std::move(control)) {}

    // Ends the request as Aborted; its completion arrives in the next poll(). No effect once finished.
    void abort() {
        if (control_ && !control_->finished) control_->abortRequested = true;
    }
    bool valid() const { return control_ != nullptr; }
    // True once the completion has been delivered.
    bool finished() const { return control_ && control_->finished; }

  private:
    std::shared_ptr<RequestControl> control_;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Starts the request. Never calls a callback itself; even a request that cannot start reports
    // its Error completion from the next poll().
    virtual RequestHandle send(Request request) = 0;
    // Moves every request on without blocking and delivers progress and completions.
    virtual void poll() = 0;
    // Requests started and not yet completed.
    virtual std::size_t activeCount() const = 0;
};

}  // namespace kzc::http
