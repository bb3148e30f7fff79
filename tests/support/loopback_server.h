// Small HTTP servers on 127.0.0.1 for tests: each runs on its own threads on an ephemeral port and
// either answers with a canned reply or fails in one of the ways a real service fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kzc::test_support {

struct HeaderLine {
    std::string name;
    std::string value;
};

// First header with this name (compared without case), or nothing.
std::optional<std::string> findHeader(const std::vector<HeaderLine>& headers, std::string_view name);

struct RecordedRequest {
    std::string raw;  // exactly the bytes received: request line, headers and body
    std::string method;
    std::string target;
    std::vector<HeaderLine> headers;  // in the order sent
    std::string body;                 // de-chunked when sent chunked

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

// One part of a multipart/form-data body.
struct MultipartField {
    std::vector<HeaderLine> headers;
    std::string name;
    std::optional<std::string> fileName;
    std::optional<std::string> contentType;
    std::string data;
};

// Splits a multipart/form-data request body into its parts, in order; empty when the request is not
// multipart or the body is malformed.
std::vector<MultipartField> parseMultipart(const RecordedRequest& request);

struct CannedReply {
    int status = 200;
    std::vector<HeaderLine> headers;  // sent after Content-Length
    std::string body;
};

// What the server does with each connection.
enum class Behaviour {
    Reply,              // reads the request, sends the canned reply, closes
    NeverAnswer,        // reads the request, then keeps the connection open without sending a byte
    CloseWithoutReply,  // reads the request and closes: an empty reply
    CloseMidReply,      // sends status line, headers (full Content-Length) and half the body, then closes
    StallAfterHeaders,  // sends status line, headers and half the body, then keeps the connection silent
    ReplyChunked,       // sends the canned reply chunked, without a Content-Length, and closes
    EndlessReply,       // sends status line and headers, then body bytes until the client goes away
};

class LoopbackServer {
  public:
    explicit LoopbackServer(Behaviour behaviour = Behaviour::Reply, CannedReply reply = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/") const;

    void setReply(CannedReply reply);
    // Sends the reply body in pieces of `bytes` with a pause between them (all at once by default).
    void setBodyPacing(std::size_t bytes, std::chrono::milliseconds pause);
    // Sends the reply body in pieces of `bytes`; after each piece the server waits for
    // sendNextPiece(), so a test knows how much of the body the client can have seen.
    void stepBody(std::size_t bytes);
    void sendNextPiece();

    std::vector<RecordedRequest> requests() const;
    // Waits until `count` requests have been read completely.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

    // While held, a read request waits for its reply until release(); lets a test order events.
    void holdReplies();
    void releaseReplies();
    // Waits until `count` replies have been written whole (Behaviour::Reply).
    bool waitForReplies(std::size_t count, std::chrono::milliseconds limit) const;

  private:
    void acceptLoop();
    void serve(int fd);
    void holdOpen(int fd) const;
    void sendReply(int fd, const CannedReply& reply, std::size_t bodyBytes) const;
    void sendChunked(int fd, const CannedReply& reply) const;
    void sendEndless(int fd, const CannedReply& reply) const;

    Behaviour behaviour_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    bool stopping_ = false;  // guarded by mutex_

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    CannedReply reply_;
    std::size_t pieceBytes_ = 0;
    std::chrono::milliseconds piecePause_{0};
    bool stepping_ = false;
    std::size_t piecesAllowed_ = 0;
    std::vector<RecordedRequest> requests_;
    bool holding_ = false;
    std::size_t repliesSent_ = 0;
    std::vector<int> connections_;

    std::vector<std::thread> workers_;  // guarded by mutex_
    std::thread acceptor_;
};

// A listening port where a new connection never completes: its accept queue is filled and never
// drained, so the kernel drops further connection attempts and the client keeps waiting.
class UnacceptingListener {
  public:
    UnacceptingListener();
    ~UnacceptingListener();
    UnacceptingListener(const UnacceptingListener&) = delete;
    UnacceptingListener& operator=(const UnacceptingListener&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/") const;

  private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
};

// A port bound but not listening: every connection is refused, and no other program can take the
// port while this object lives.
class ClosedPort {
  public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/") const;

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace kzc::test_support
