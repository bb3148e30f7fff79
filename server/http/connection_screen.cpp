/*
 * Runs one thread that polls the listening socket and the connections still waiting for a whole
 * request head. acceptAll() puts new sockets into waiting_, and look() peeks at one when bytes
 * arrive, until it is handed over, refused and drained, or cut at its deadline. The head stays in
 * the socket buffer, so whoever takes the descriptor reads the request from its first byte. The
 * counts outlive the stay in waiting_: after a successful hand-over they fall only when closed()
 * is called with the same address.
 */
#include "server/http/connection_screen.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/base/debug_log.h"
#include "server/http/http_server.h"
#include "server/http/proxy_header.h"

namespace kzc::server {
namespace {

// A refused connection may still be sending; it gets this long to stop before it is closed, so
// that closing with unread bytes does not reset the connection before the reply is read.
constexpr std::chrono::milliseconds kRefusalLinger{2000};
// How long the listening socket rests when no file descriptor is left for a new connection.
constexpr std::chrono::milliseconds kAcceptPause{100};

// The text is also the key of the per-address count. An address of neither family stays "?", so
// such connections share one count.
std::string addressText(const sockaddr_storage& sa) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (sa.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&sa)->sin_addr, text, sizeof text);
    else if (sa.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_addr, text, sizeof text);
    return text;
}

// Sets how many unread bytes must be there before poll() reports the socket readable. With 11 set,
// a peeked but unread 10 bytes no longer wake the thread; the end of the stream still does.
void setLowWater(int fd, int bytes) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

// Builds the whole reply by hand, because a refused connection never reaches the HTTP library. A
// status not listed here gets the reason "Service Unavailable".
std::string refusalBytes(const HeadRefusal& refusal) {
    const HttpResponse reply = jsonError(refusal.status, refusal.msg);
    const char* reason = refusal.status == 400   ? "Bad Request"
                         : refusal.status == 413 ? "Content Too Large"
                         : refusal.status == 414 ? "URI Too Long"
                         : refusal.status == 431 ? "Request Header Fields Too Large"
                         : refusal.status == 505 ? "HTTP Version Not Supported"
                                                 : "Service Unavailable";
    return "HTTP/1.1 " + std::to_string(refusal.status) + " " + reason +
           "\r\nContent-Type: " + reply.contentType +
           "\r\nContent-Length: " + std::to_string(reply.body.size()) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
           reply.body;
}

}  // namespace

ConnectionScreen::ConnectionScreen(const ScreenLimits& limits, HandOver handOver, MakeRoom makeRoom)
    : limits_(limits), handOver_(std::move(handOver)), makeRoomElsewhere_(std::move(makeRoom)) {}

ConnectionScreen::~ConnectionScreen() {
    stop();
}

Status ConnectionScreen::listen(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only a dotted IPv4 address passes; a host name is refused before any socket exists.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return fail("not an IPv4 address: " + host);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail(std::string("cannot open a socket: ") + std::strerror(errno));
    // Lets a restarted service bind while old connections on the port are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 1024) != 0) {
        // Taken before close(), which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return fail("cannot listen on " + host + ":" + std::to_string(port) + ": " + why);
    }
    // With port 0 the kernel chooses the port, so the real number is read back for port().
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because run() uses both descriptors from its first round.
    thread_ = std::thread([this] { run(); });
    return Ok{};
}

// Can be called again, as the destructor does: the second time there is no thread to join, the
// list is empty and both descriptors are -1.
void ConnectionScreen::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // Makes the eventfd readable, which ends the poll in run() at once.
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // Only after the join, since waiting_ has no lock and belongs to the thread until then.
    for (Waiting& w : waiting_) drop(w);
    waiting_.clear();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
}

void ConnectionScreen::closed(const std::string& address) {
    forget(address);
}

void ConnectionScreen::forget(const std::string& address, bool addressCounted) {
    // The counts are locked because closed() may be called from a thread other than the screen's.
    // The observer is called with the lock held, so it must not call back into closed().
    std::lock_guard lock(countMutex_);
    if (addressCounted) {
        auto it = perAddress_.find(address);
        // An address with no connection left loses its entry, so the map holds only addresses in
        // use.
        if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
    }
    if (total_ > 0) {
        --total_;
        limits_.observer->connectionClosed();
    }
}

// Closes the socket and gives back its counts, but leaves `w` in waiting_. The caller must take it
// out, or the descriptor would be closed a second time.
void ConnectionScreen::drop(Waiting& w) {
    ::close(w.fd);
    forget(w.address, w.addressCounted);
}

ConnectionScreen::Peeked ConnectionScreen::peek(Waiting& w, std::string& into) {
    const ssize_t n = ::recv(w.fd, into.data(), into.size(), MSG_PEEK);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Peeked::Nothing;
    // Zero means the peer closed with nothing left unread; below zero is a real error, as "nothing
    // yet" was handled above.
    if (n <= 0) {
        drop(w);
        return Peeked::Gone;
    }
    into.resize(static_cast<std::size_t>(n));
    return Peeked::Bytes;
}

// With a limit of 32, the 32nd connection of an address finds 31 and is counted; the 33rd finds 32
// and is turned away.
bool ConnectionScreen::countAddress(Waiting& w) {
    std::lock_guard lock(countMutex_);
    unsigned& mine = perAddress_[w.address];
    if (mine >= limits_.maxConnectionsPerAddress) {
        // With a limit of 0 the lookup above has just created an empty entry, which must not stay
        // behind.
        if (mine == 0) perAddress_.erase(w.address);
        return false;
    }
    ++mine;
    // Tells forget() later that this connection has a place to give back in the per-address count
    // too.
    w.addressCounted = true;
    return true;
}

// Erases from waiting_, so it must not run while run() is walking that list; acceptAll() is called
// only after the walk. A connection closed here lowers the total at once, while one ended
// elsewhere still counts until closed() is called for it.
bool ConnectionScreen::makeRoom() {
    // Longest here without a whole head; one already refused and lingering goes first.
    auto oldest = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if (oldest == waiting_.end() || (it->refused && !oldest->refused) ||
            (it->refused == oldest->refused && it->since < oldest->since))
            oldest = it;
    if (oldest != waiting_.end()) {
        kzc::Debug::log("connection from " + oldest->address +
                        " closed to make room: the longest without a whole request head");
        drop(*oldest);
        waiting_.erase(oldest);
        return true;
    }
    // Without a callback the answer is false, and the newcomer is refused.
    return makeRoomElsewhere_ && makeRoomElsewhere_(Clock::now());
}

void ConnectionScreen::acceptAll() {
    while (true) {
        sockaddr_storage sa{};
        socklen_t length = sizeof sa;
        const int fd =
            ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            // The connection stays in the backlog; trying again at once would only spin.
            const auto now = Clock::now();
            // run() leaves the listening socket out of its poll until this time.
            acceptPausedUntil_ = now + kAcceptPause;
            if (now - lastFdLog_ >= std::chrono::seconds(1)) {
                lastFdLog_ = now;
                kzc::Debug::log("out of file descriptors: new connections wait in the backlog");
            }
            return;
        }
        if (fd < 0) return;  // EAGAIN, or an error of that one connection
        Waiting w;
        w.fd = fd;
        w.address = addressText(sa);
        // A balancer's connections count against their clients' addresses, once its PROXY
        // header has named them.
        w.awaitingProxy = limits_.proxyFrom.contains(reinterpret_cast<const sockaddr*>(&sa));
        // With the defaults of 512 and 64, a newcomer that finds 511 connections is simply taken,
        // one that finds 512 to 575 needs room to be made, and one that finds 576 is closed
        // outright.
        bool full = false, beyond = false;
        {
            std::lock_guard lock(countMutex_);
            full = total_ >= limits_.maxConnections;
            beyond = total_ >= limits_.maxConnections + kRoomInFlight;
        }
        // Room is made by ending a connection that holds a place without using it; only when
        // there is none (or too many such ends are still under way) is the newcomer refused.
        if (full && (beyond || !makeRoom())) {
            ::close(fd);
            limits_.observer->connectionRefused(RefusedBecause::TooManyConnections);
            continue;
        }
        {
            std::lock_guard lock(countMutex_);
            ++total_;
            limits_.observer->connectionOpened();
        }
        // The total is already raised here, so drop() gives that place back; addressCounted is
        // still false, so the address's count is left alone.
        if (!w.awaitingProxy && !countAddress(w)) {
            limits_.observer->connectionRefused(RefusedBecause::TooManyFromAddress);
            drop(w);
            continue;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(&sa);
        // Keeps the raw address in its real length, for handOver_ to receive later.
        w.sockaddrBytes.assign(bytes, bytes + length);
        w.since = Clock::now();
        // Fixed once at accept. Bytes that arrive later do not extend it, and a PROXY header and
        // the request head share the same time.
        w.deadline = w.since + limits_.header;
        waiting_.push_back(std::move(w));
    }
}

bool ConnectionScreen::readProxyHeader(Waiting& w) {
    std::string received(kMaxProxyHeader, '\0');
    if (const Peeked p = peek(w, received); p != Peeked::Bytes) return p == Peeked::Gone;
    const ProxyHeader header = parseProxyHeader(received);
    // No more bytes will come, so the header can never be completed. Waiting on would also make
    // every poll return at once for the hang-up.
    if (header.state == ProxyHeader::State::Incomplete && w.peerDone) {
        drop(w);
        return true;
    }
    if (header.state == ProxyHeader::State::Incomplete) {
        // `received` was cut to what has arrived, so this asks for at least one byte more than was
        // just parsed.
        setLowWater(w.fd, static_cast<int>(received.size()) + 1);
        return false;
    }
    if (header.state == ProxyHeader::State::Invalid) {
        kzc::Debug::log("connection from balancer " + w.address + " refused: no valid PROXY header");
        drop(w);
        return true;
    }
    // Exactly the header's bytes are taken; the request head behind it stays for the library.
    [[maybe_unused]] const ssize_t taken = ::recv(w.fd, received.data(), header.length, 0);
    w.awaitingProxy = false;
    // A header that names no source leaves the balancer's own address in place, for the limit and
    // for the hand-over.
    if (header.hasSource) {
        w.address = addressText(header.source);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&header.source);
        w.sockaddrBytes.assign(bytes, bytes + header.sourceLength);
    }
    // The first count against an address for this connection: acceptAll() skipped it while the
    // client was unknown.
    if (!countAddress(w)) {
        kzc::Debug::log("connection from " + w.address + " refused: too many connections from this address");
        limits_.observer->connectionRefused(RefusedBecause::TooManyFromAddress);
        drop(w);
        return true;
    }
    // Undoes the raised mark, which would otherwise hold back a short request head.
    setLowWater(w.fd, 1);
    // The head may have arrived together with the PROXY header, so it is looked at now.
    // awaitingProxy is already false, so this does not come back here.
    return look(w);
}

bool ConnectionScreen::look(Waiting& w) {
    if (w.awaitingProxy) return readProxyHeader(w);
    if (w.refused) {
        // Throws away what a refused client still sends, including the head that was only peeked
        // at, so that no unread bytes are left when the socket is closed.
        char sink[4096];
        ssize_t n = 0;
        while ((n = ::recv(w.fd, sink, sizeof sink, 0)) > 0) {
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            drop(w);
            return true;
        }
        return false;
    }
    // One byte more than the permitted header block, so that a block over the limit can be seen as
    // such.
    std::string head(limits_.head.headerBlock + 1, '\0');
    if (const Peeked p = peek(w, head); p != Peeked::Bytes) return p == Peeked::Gone;
    bool complete = false;
    std::optional<HeadRefusal> refusal;
    // Only a listed balancer may name another address; anyone else could forge one.
    if (startsLikeProxyHeader(head)) {
        kzc::Debug::log("PROXY header from " + w.address + ", which is not a listed balancer, refused");
        refusal = HeadRefusal{400, "请求格式错误"};
    } else {
        refusal = screenRequestHead(head, limits_.head, complete);
    }
    if (refusal) {
        kzc::Debug::log("request from " + w.address +
                        " refused at its head: " + std::to_string(refusal->status));
        const std::string reply = refusalBytes(*refusal);
        // A fresh socket's send buffer takes a reply this small at once.
        ::send(w.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::shutdown(w.fd, SHUT_WR);
        // From now on look() only drains, and the new deadline limits how long.
        w.refused = true;
        w.deadline = Clock::now() + kRefusalLinger;
        setLowWater(w.fd, 1);
        return look(w);
    }
    // The client has stopped sending before its head was whole, so waiting for the rest is
    // pointless.
    if (!complete && w.peerDone) {
        drop(w);
        return true;
    }
    if (!complete) {
        // Wake again only when more than what was looked at has arrived.
        setLowWater(w.fd, static_cast<int>(head.size()) + 1);
        return false;
    }
    // The option stays with the socket, so it is put back before the new owner polls it.
    setLowWater(w.fd, 1);
    // The descriptor is no longer touched here. On success the counts stay until closed(); on
    // failure they are given back at once, without close(), as the socket is closed by whoever
    // failed.
    if (!handOver_(w.fd, reinterpret_cast<const sockaddr*>(w.sockaddrBytes.data()),
                   static_cast<unsigned>(w.sockaddrBytes.size())))
        forget(w.address, w.addressCounted);
    return true;
}

void ConnectionScreen::run() {
    std::vector<pollfd> fds;
    while (true) {
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        const bool resting = Clock::now() < acceptPausedUntil_;
        // A negative descriptor is left out of the poll: the backlog waits while resting.
        fds.push_back({resting ? -1 : listenFd_, POLLIN, 0});
        // Sleeps for a second at most, or less if a deadline or the end of the rest comes sooner.
        auto soonest = resting ? acceptPausedUntil_ : Clock::now() + std::chrono::seconds(1);
        for (const Waiting& w : waiting_) {
            fds.push_back({w.fd, POLLIN | POLLRDHUP, 0});
            soonest = std::min(soonest, w.deadline);
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
        // The cast above drops fractions, so one millisecond is added: with 0.6 ms left, a wait of
        // 0 would spin until the deadline.
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0) + 1));
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        // Those that arrived in this round are looked at in the next.
        const std::size_t looked = fds.size() - 2;
        const auto now = Clock::now();
        std::vector<Waiting> still;
        still.reserve(waiting_.size());
        for (std::size_t i = 0; i < waiting_.size(); ++i) {
            Waiting& w = waiting_[i];
            if (i < looked && fds[i + 2].revents != 0) {
                // A hang-up or error is noted before look(), which uses it to give up on
                // unfinished heads.
                w.peerDone = (fds[i + 2].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
                if (look(w)) continue;
            }
            // Also reached by connections that just sent something but are not finished, so a
            // trickle does not escape the deadline. One refused in this round has a fresh deadline
            // later than `now` and stays.
            if (now >= w.deadline) {
                if (w.awaitingProxy)
                    kzc::Debug::log("connection from balancer " + w.address +
                                    " cut: PROXY header not complete in time");
                else if (!w.refused)
                    kzc::Debug::log("connection from " + w.address +
                                    " cut: header block not complete in time");
                if (!w.refused) limits_.observer->connectionRefused(RefusedBecause::HeaderDeadline);
                drop(w);
                continue;
            }
            // Only survivors are carried over; those dropped or handed over are left behind with
            // the old list.
            still.push_back(std::move(w));
        }
        waiting_ = std::move(still);
        if (fds[1].revents != 0) acceptAll();
    }
}

}  // namespace kzc::server
