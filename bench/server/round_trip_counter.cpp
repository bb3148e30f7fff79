/*
 * Relays PostgreSQL connections between two Unix sockets. An accepter thread pairs each client
 * with a new connection to the server and starts two threads running pass(), one for each
 * direction. Each reads a whole message, counts it if it ends a client's request, and forwards it.
 * The count is atomic, so the benchmark can read and reset it while the pipes run.
 */
#include "round_trip_counter.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

namespace kzc::server_bench {
namespace {

// recv may return less than asked, hence the loop. End of stream and errors give false; n = 0
// gives true without touching the socket.
bool readAll(int fd, char* into, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(fd, into, n, 0);
        if (got <= 0) return false;
        into += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return a;
}

}  // namespace

RoundTripCounter::RoundTripCounter(const std::filesystem::path& folder,
                                   const std::filesystem::path& serverSocket)
    : server_(serverSocket) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / ".s.PGSQL.5432";
    // bind fails if a socket file from an earlier run is still there.
    std::filesystem::remove(path);
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = addressOf(path);
    ::bind(listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::listen(listen_, 16);
    accepter_ = std::thread([this] {
        while (true) {
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) return;
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un to = addressOf(server_);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard lock(mutex_);
            pipes_.emplace_back([this, client, server] { pass(client, server, true); });
            pipes_.emplace_back([this, client, server] { pass(server, client, false); });
        }
    });
}

RoundTripCounter::~RoundTripCounter() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    // Once the accepter has ended, no new pipes can appear.
    accepter_.join();
    std::lock_guard lock(mutex_);
    // Shutdown wakes pipes blocked in recv; the descriptors are closed only after the joins, so no
    // pipe uses a reused number.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : pipes_) t.join();
    for (int fd : open_) ::close(fd);
}

// Message by message: a type byte and a 4-byte length that counts itself; the client's first
// message (the startup) has no type byte.
void RoundTripCounter::pass(int from, int to, bool fromClient) {
    {
        std::lock_guard lock(mutex_);
        // Each descriptor is the `from` of exactly one pipe, so the destructor closes it once.
        open_.push_back(from);
    }
    bool first = fromClient;
    std::string message;
    while (true) {
        message.assign(first ? 4 : 5, '\0');
        if (!readAll(from, message.data(), message.size())) break;
        const auto* l = reinterpret_cast<const unsigned char*>(message.data()) + (first ? 0 : 1);
        const std::size_t length = (std::size_t{l[0]} << 24) | (std::size_t{l[1]} << 16) |
                                   (std::size_t{l[2]} << 8) | std::size_t{l[3]};
        // Keeps length - 4 from wrapping around. A Sync has length 4 and thus an empty body.
        if (length < 4) break;
        const std::size_t head = message.size();
        message.resize(head + length - 4);
        if (!readAll(from, message.data() + head, length - 4)) break;
        // Counted before forwarding, so the count is up to date when the client gets its answer.
        // From the server, 'S' means something else (ParameterStatus).
        if (fromClient && !first && (message[0] == 'S' || message[0] == 'Q')) ++roundTrips_;
        if (::send(to, message.data(), message.size(), MSG_NOSIGNAL) < 0) break;
        first = false;
    }
    ::shutdown(to, SHUT_RDWR);
}

}  // namespace kzc::server_bench
