/*
 * Makes and checks request ids and keeps the current one per thread in a thread-local string,
 * which a RequestIdScope replaces for its lifetime and puts back at its end, so nested scopes
 * unwind in order.
 */
#include "server/http/request_id.h"

#include <random>

namespace kzc::server {
namespace {

thread_local std::string tCurrentId;

}  // namespace

std::string newRequestId() {
    // Not a secret: an id needs only to differ from the others.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    // Sixteen digits of four bits use up the 64 bits exactly, lowest first: bits ending in 0x2f
    // give an id starting "f2".
    std::uint64_t bits = generator();
    std::string id(16, '0');
    for (char& c : id) {
        c = kDigits[bits & 0xf];
        bits >>= 4;
    }
    return id;
}

bool isPlainRequestId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == ':' || c == '-';
        if (!plain) return false;
    }
    return true;
}

const std::string& currentRequestId() {
    return tCurrentId;
}

RequestIdScope::RequestIdScope(const std::string& id) : previous_(std::move(tCurrentId)) {
    tCurrentId = id;
}

RequestIdScope::~RequestIdScope() {
    tCurrentId = std::move(previous_);
}

}  // namespace kzc::server
