/*
 * Runs small HTTP servers on loopback ports so that tests can exercise a client against scripted
 * replies and failures. An acceptor thread polls the listening socket and gives each accepted
 * connection its own worker, which reads one request, records it, waits while replies are held,
 * acts out the chosen behaviour and closes. The test thread and the workers share the recorded
 * requests, counters, pacing and stop flag under mutex_, and changed_ wakes threads that wait for
 * a condition on them. Two further types hold a port where connecting hangs or is refused. Free
 * functions at the top parse headers, chunked bodies and multipart forms.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace kzc::test_support {

namespace {

// Poll timeout in acceptLoop() and holdOpen(), and so roughly the longest either takes to notice
// stopping_ when its socket stays quiet.
constexpr auto kTick = std::chrono::milliseconds(20);

// The four-iterator form of equal also compares lengths, so a prefix does not match. The casts
// matter because tolower is undefined for negative char values.
bool sameText(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Strips spaces and tabs at both ends and keeps inner ones: for two spaces, "a b" and a tab, first
// is 2 and the last kept index is 4, giving 3 characters. Blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string urlFor(std::uint16_t port, std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// A TCP socket bound to 127.0.0.1 on a port the kernel picks.
int boundLoopbackSocket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind() failed");
    }
    // The port was left at zero for bind(), which makes the kernel choose one, so the real number
    // has to be read back from the socket.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// send() may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; without it SIGPIPE would by default end the whole test process.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

std::vector<HeaderLine> parseHeaderLines(std::string_view block) {
    std::vector<HeaderLine> headers;
    while (!block.empty()) {
        const auto end = block.find("\r\n");
        const auto line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        headers.push_back(
            {std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))});
    }
    return headers;
}

// Decodes a chunked body; nothing when it is not complete yet.
std::optional<std::string> dechunk(std::string_view data) {
    // Traced on "4\r\nabcd\r\n0\r\n\r\n": size 4 needs 6 more bytes, the data and its CRLF, then
    // "abcd" is appended. The next size is 0 and a CRLF follows, so the body is returned. The
    // caller starts again from the first chunk whenever more bytes arrive.
    std::string body;
    while (true) {
        const auto lineEnd = data.find("\r\n");
        if (lineEnd == std::string_view::npos) return std::nullopt;
        std::size_t size = 0;
        // Parsing stops at the first character that is not a hex digit, so a chunk extension after
        // the size is ignored.
        std::from_chars(data.data(), data.data() + lineEnd, size, 16);
        data.remove_prefix(lineEnd + 2);
        if (size == 0) {
            if (data.find("\r\n") == std::string_view::npos) return std::nullopt;
            return body;
        }
        if (data.size() < size + 2) return std::nullopt;
        body.append(data.substr(0, size));
        data.remove_prefix(size + 2);
    }
}

// A value of a header parameter such as name="x" in Content-Disposition.
std::optional<std::string> parameter(std::string_view header, std::string_view key) {
    const std::string quoted = std::string(key) + "=\"";
    for (std::size_t at = header.find(quoted); at != std::string_view::npos;
         at = header.find(quoted, at + 1)) {
        // Without this check, looking for name would also hit the tail of filename="a.txt". That
        // match is preceded by 'e', so the search moves on to a real name parameter.
        if (at > 0 && header[at - 1] != ' ' && header[at - 1] != ';') continue;
        const auto start = at + quoted.size();
        const auto end = header.find('"', start);
        if (end == std::string_view::npos) return std::nullopt;
        return std::string(header.substr(start, end - start));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> findHeader(const std::vector<HeaderLine>& headers, std::string_view name) {
    for (const auto& header : headers)
        if (sameText(header.name, name)) return header.value;
    return std::nullopt;
}

std::vector<MultipartField> parseMultipart(const RecordedRequest& request) {
    const auto type = request.header("Content-Type");
    if (!type || !type->starts_with("multipart/form-data")) return {};
    const auto boundaryAt = type->find("boundary=");
    if (boundaryAt == std::string::npos) return {};
    // Takes the rest of the header value after the 9 characters of "boundary=", so the boundary
    // has to be the last parameter.
    std::string boundary = type->substr(boundaryAt + 9);
    if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);

    // A delimiter includes the CRLF before it, but the first one may open the body without any.
    // The added CRLF lets one search pattern find them all.
    const std::string body = "\r\n" + request.body;
    const std::string delimiter = "\r\n--" + boundary;
    std::vector<MultipartField> fields;
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        std::size_t start = at + delimiter.size();
        if (body.compare(start, 2, "--") == 0) return fields;  // the closing delimiter
        if (body.compare(start, 2, "\r\n") != 0) return {};
        start += 2;
        const auto headersEnd = body.find("\r\n\r\n", start);
        const auto next = body.find(delimiter, start);
        // The blank line that ends the part's headers must come before the next delimiter;
        // otherwise it belongs to a later part.
        if (headersEnd == std::string::npos || next == std::string::npos || headersEnd > next) return {};
        MultipartField field;
        field.headers = parseHeaderLines(std::string_view(body).substr(start, headersEnd - start));
        const auto disposition = findHeader(field.headers, "Content-Disposition").value_or("");
        field.name = parameter(disposition, "name").value_or("");
        field.fileName = parameter(disposition, "filename");
        field.contentType = findHeader(field.headers, "Content-Type");
        // Skips the 4 bytes of the blank line and stops before the delimiter's CRLF. With
        // headersEnd 50 and next 60, the data is the 6 bytes from 54.
        field.data = body.substr(headersEnd + 4, next - headersEnd - 4);
        fields.push_back(std::move(field));
        at = next;
    }
    // The closing delimiter was not found, so the parts collected so far are dropped rather than
    // returned as a complete form.
    return {};
}

LoopbackServer::LoopbackServer(Behaviour behaviour, CannedReply reply)
    : behaviour_(behaviour), reply_(std::move(reply)) {
    listenFd_ = boundLoopbackSocket(port_);
    if (::listen(listenFd_, 64) != 0) throw std::runtime_error("listen() failed");
    // Started last, because the new thread uses the listening socket at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        // Connections are shut down, not closed, since their workers still own the descriptors.
        // The shutdown ends a blocked recv() or send(), while the notify below wakes workers
        // waiting on changed_.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);  // wakes workers that wait on their peer
    }
    changed_.notify_all();
    // The acceptor must end first: it is the one that adds to workers_, so after this join the
    // vector can be walked without the lock. It also polls listenFd_, which is therefore closed
    // afterwards.
    acceptor_.join();
    ::close(listenFd_);
    for (auto& worker : workers_) worker.join();
}

std::string LoopbackServer::url(std::string_view path) const {
    return urlFor(port_, path);
}

// Applies to requests that finish arriving later. A worker copies the reply when it records its
// request, so one already held by holdReplies() keeps the earlier reply.
void LoopbackServer::setReply(CannedReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

// A size of 0 means the whole body in one piece. sendReply() reads these settings once per reply,
// after the headers, so a change does not affect a body already under way.
void LoopbackServer::setBodyPacing(std::size_t bytes, std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex_);
    pieceBytes_ = bytes;
    piecePause_ = pause;
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Counts requests since the server started, not since the call, and returns false when the limit
// passes first.
bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// Nothing clears stepping_ again, and sendReply() checks it before the pause, so a pause from
// setBodyPacing() has no effect after this.
void LoopbackServer::stepBody(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    pieceBytes_ = bytes;
    stepping_ = true;
}

// Permits add up and may be given ahead of time. A 10-byte body in pieces of 4 goes out as 4, 4
// and 2 and needs two calls, since no wait follows the last piece.
void LoopbackServer::sendNextPiece() {
    {
        std::lock_guard lock(mutex_);
        ++piecesAllowed_;
    }
    changed_.notify_all();
}

void LoopbackServer::holdReplies() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void LoopbackServer::releaseReplies() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

bool LoopbackServer::waitForReplies(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return repliesSent_ >= count; });
}

void LoopbackServer::acceptLoop() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        // A timed poll is used instead of a blocking accept, because the destructor does not touch
        // the listening socket until this thread has ended.
        pollfd waiting{listenFd_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(kTick.count())) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // Checked again under the lock that also covers the registration below. The destructor
        // sets the flag and shuts down the listed connections under the same lock, so a connection
        // is either on its list or closed here.
        if (stopping_) {
            ::close(fd);
            return;
        }
        connections_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackServer::serve(int fd) {
    // Read one whole request: the header block, then a Content-Length or chunked body.
    std::string raw;
    std::optional<RecordedRequest> request;
    char buffer[64 * 1024];
    while (!request) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // The client closed, the read failed or the server is stopping. An incomplete request is
        // not recorded and gets no reply.
        if (got <= 0) break;
        raw.append(buffer, static_cast<size_t>(got));
        const auto headerEnd = raw.find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        RecordedRequest parsed;
        const auto lineEnd = raw.find("\r\n");
        const std::string_view line(raw.data(), lineEnd);
        const auto space = line.find(' ');
        parsed.method = std::string(line.substr(0, space));
        // For "GET /a HTTP/1.1" the first space is at 3 and the last at 6, so the target is the 2
        // characters from 4.
        parsed.target = std::string(line.substr(space + 1, line.rfind(' ') - space - 1));
        parsed.headers = parseHeaderLines(std::string_view(raw).substr(lineEnd + 2, headerEnd - lineEnd - 2));
        const std::string_view rest = std::string_view(raw).substr(headerEnd + 4);
        if (sameText(parsed.header("Transfer-Encoding").value_or(""), "chunked")) {
            auto body = dechunk(rest);
            if (!body) continue;
            parsed.body = std::move(*body);
        } else {
            // A missing or unreadable Content-Length leaves 0, so a request without a body is
            // complete once its header block ends.
            std::size_t length = 0;
            const auto declared = parsed.header("Content-Length").value_or("0");
            std::from_chars(declared.data(), declared.data() + declared.size(), length);
            if (rest.size() < length) continue;
            parsed.body = std::string(rest.substr(0, length));
        }
        parsed.raw = raw;
        request = std::move(parsed);
    }

    CannedReply reply;
    if (request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
        reply = reply_;
    }
    // Comes before the wait for holding_, so waitForRequests() can return while the reply is still
    // held back.
    changed_.notify_all();
    if (request) {
        std::unique_lock lock(mutex_);
        // Applies to all behaviours, as the switch comes later. Stopping ends the wait too, or the
        // destructor's join would hang.
        changed_.wait(lock, [&] { return !holding_ || stopping_; });
    }

    if (request) {
        // An empty body becomes 256 bytes, of which 128 are sent while Content-Length still
        // announces 256.
        if (reply.body.empty() &&
            (behaviour_ == Behaviour::CloseMidReply || behaviour_ == Behaviour::StallAfterHeaders))
            reply.body.assign(256, 'x');  // there must be a body to cut
        switch (behaviour_) {
            case Behaviour::Reply:
                sendReply(fd, reply, reply.body.size());
                {
                    std::lock_guard lock(mutex_);
                    ++repliesSent_;
                }
                changed_.notify_all();
                break;
            case Behaviour::NeverAnswer:
                holdOpen(fd);
                break;
            case Behaviour::CloseWithoutReply:
                break;
            case Behaviour::CloseMidReply:
                sendReply(fd, reply, reply.body.size() / 2);
                break;
            case Behaviour::StallAfterHeaders:
                sendReply(fd, reply, reply.body.size() / 2);
                holdOpen(fd);
                break;
            case Behaviour::ReplyChunked:
                sendChunked(fd, reply);
                break;
            case Behaviour::EndlessReply:
                sendEndless(fd, reply);
                break;
        }
    }
    {
        // The descriptor leaves the list before it is closed. Once closed, its number can be
        // reused, and the destructor might then shut down an unrelated socket.
        std::lock_guard lock(mutex_);
        connections_.erase(std::find(connections_.begin(), connections_.end(), fd));
    }
    ::close(fd);
}

void LoopbackServer::holdOpen(int fd) const {
    // Silent until the client gives up or the server stops.
    char buffer[4096];
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(kTick.count())) <= 0) continue;
        // Incoming bytes are discarded; reading is what reveals that the client has closed, as
        // recv() then returns 0.
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
}

void LoopbackServer::sendReply(int fd, const CannedReply& reply, std::size_t bodyBytes) const {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\n";
    // Announces the full body even when bodyBytes is smaller. That mismatch is what makes a cut
    // reply look incomplete to the client.
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& header : reply.headers) head += header.name + ": " + header.value + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!sendAll(fd, head)) return;

    std::size_t piece = 0;
    std::chrono::milliseconds pause{0};
    bool stepping = false;
    {
        std::lock_guard lock(mutex_);
        piece = pieceBytes_;
        pause = piecePause_;
        stepping = stepping_;
    }
    std::string_view body = std::string_view(reply.body).substr(0, bodyBytes);
    if (piece == 0) piece = body.size();
    std::size_t piecesSent = 0;
    while (!body.empty()) {
        const auto now = body.substr(0, piece);
        if (!sendAll(fd, now)) return;
        body.remove_prefix(now.size());
        ++piecesSent;
        if (!body.empty() && stepping) {
            std::unique_lock lock(mutex_);
            // The lock is held just for the wait, so sending a piece does not block
            // sendNextPiece() or other workers.
            changed_.wait(lock, [&] { return stopping_ || piecesAllowed_ >= piecesSent; });
            if (stopping_) return;
        } else if (!body.empty() && pause.count() > 0) {
            std::unique_lock lock(mutex_);
            // True means the server is stopping; a plain timeout returns false and the next piece
            // follows. Waiting on changed_ instead of sleeping lets the destructor cut a long
            // pause short.
            if (changed_.wait_for(lock, pause, [this] { return stopping_; })) return;
        }
    }
}

namespace {

// lengthLine must be empty or a whole line with its CRLF, since it is inserted as is.
std::string headBlock(const CannedReply& reply, std::string_view lengthLine) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\n";
    head += lengthLine;
    for (const auto& header : reply.headers) head += header.name + ": " + header.value + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

// The size is written in hex without the CRLFs: 26 bytes start with "1a\r\n".
std::string chunk(std::string_view bytes) {
    char size[32];
    const int length = std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return std::string(size, static_cast<std::size_t>(length)) + std::string(bytes) + "\r\n";
}

}  // namespace

void LoopbackServer::sendChunked(int fd, const CannedReply& reply) const {
    if (!sendAll(fd, headBlock(reply, "Transfer-Encoding: chunked\r\n"))) return;
    // Two chunks, so the client cannot know the length before the end.
    const std::string_view body(reply.body);
    const std::size_t half = body.size() / 2;
    // A one-byte body splits into 0 and 1 bytes. The empty half must be skipped, because a chunk
    // of size 0 would end the body early.
    for (const auto piece : {body.substr(0, half), body.substr(half)})
        if (!piece.empty() && !sendAll(fd, chunk(piece))) return;
    sendAll(fd, "0\r\n\r\n");
}

// With neither a length nor chunked coding, an HTTP/1.1 client has to read until the connection
// closes. If the client stops reading, send() blocks until the destructor shuts the socket down.
void LoopbackServer::sendEndless(int fd, const CannedReply& reply) const {
    if (!sendAll(fd, headBlock(reply, ""))) return;
    const std::string block(64 * 1024, 'e');
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        if (!sendAll(fd, block)) return;  // the client closed the connection
    }
}

UnacceptingListener::UnacceptingListener() {
    listenFd_ = boundLoopbackSocket(port_);
    // With a backlog of 0 the queue holds one connection; once it is full, Linux drops new SYNs
    // whatever the SYN-cookie setting, so connecting never completes.
    if (::listen(listenFd_, 0) != 0) throw std::runtime_error("listen() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Non-blocking, so connect() returns at once and the poll below decides whether the
        // connection was established.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Fillers stay open until the destructor, because they occupy the queue for as long as the
        // listener lives.
        fillers_.push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd waiting{fd, POLLOUT, 0};
        // A socket becomes writable once its connection is established, so a timeout of 200 ms
        // means this attempt got no answer. Results other than 0 lead to another attempt, up to
        // 16.
        if (::poll(&waiting, 1, 200) == 0) return;  // this one hangs: the queue is full
    }
    throw std::runtime_error("could not fill the accept queue");
}

UnacceptingListener::~UnacceptingListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listenFd_);
}

std::string UnacceptingListener::url(std::string_view path) const {
    return urlFor(port_, path);
}

ClosedPort::ClosedPort() {
    // Leaving out listen() is what makes the kernel refuse connections, while the open descriptor
    // keeps the port reserved.
    fd_ = boundLoopbackSocket(port_);
}

ClosedPort::~ClosedPort() {
    ::close(fd_);
}

std::string ClosedPort::url(std::string_view path) const {
    return urlFor(port_, path);
}

}  // namespace kzc::test_support
