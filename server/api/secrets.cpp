/*
 * Makes and checks passwords, tokens and ids with libsodium, and digests large files with OpenSSL.
 * Hashing and checking a password each take one of a few shared slots, so a caller blocks while
 * all are in use. initSecrets() has to come first, then prepareDummyHash(), whose result
 * verifyPassword() falls back on when it gets no stored hash.
 */
#include "server/api/secrets.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kzc::server {
namespace {

constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u * 1024u * 1024u;

// Bounds concurrent Argon2 runs (each takes kMemLimit of memory).
class HashSlots {
  public:
    // hardware_concurrency() may return 0 when the number is unknown; the clamp then gives 2
    // slots. With the upper bound of 4, the runs take 4 x 19 = 76 MiB together.
    HashSlots() : free_(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u))) {}
    void acquire() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return free_ > 0; });
        --free_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        // Notified after the lock is gone, so that the woken thread does not have to wait for the
        // mutex again.
        cv_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int free_;
};

HashSlots& slots() {
    static HashSlots s;
    return s;
}

struct SlotGuard {
    SlotGuard() { slots().acquire(); }
    ~SlotGuard() { slots().release(); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;
};

std::string toHex(const unsigned char* bytes, std::size_t n) {
    // One byte more than the digits, because sodium_bin2hex also writes a closing zero; pop_back()
    // takes it off again.
    std::string hex(n * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, n);
    hex.pop_back();
    return hex;
}

// The hash an unknown e-mail's password is checked against. Made by prepareDummyHash() when the
// service starts, so that no sign-in pays for making it (the first unknown e-mail would take
// twice as long as a known one).
std::mutex dummyMutex;
std::string dummy;

std::string dummyHash() {
    std::lock_guard lock(dummyMutex);
    return dummy;
}

}  // namespace

Status initSecrets() {
    if (sodium_init() < 0) return fail("libsodium could not start");
    return Ok{};
}

Status prepareDummyHash() {
    if (!dummyHash().empty()) return Ok{};
    // Hashed before the lock is taken, so that readers of dummy do not wait for a whole Argon2
    // run.
    auto made = hashPassword("not an account of this service");
    if (!made) return fail(made.error());
    std::lock_guard lock(dummyMutex);
    dummy = made.value();
    return Ok{};
}

Result<std::string> hashPassword(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    SlotGuard slot;
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return fail("password hashing ran out of memory");
    return std::string(out);
}

bool verifyPassword(std::string_view stored, std::string_view password) {
    const bool known = !stored.empty();
    const std::string hash = known ? std::string(stored) : dummyHash();
    // Empty only when no stored hash was given and prepareDummyHash() has not succeeded yet.
    if (hash.empty()) return false;
    SlotGuard slot;
    const bool match = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    // A match alone is not enough: the dummy hash comes from a fixed text, and that text given as
    // the password would match it.
    return known && match;
}

std::string newToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // 32 bytes are 256 bits; at 6 bits a character that makes 43 characters, plus the zero that
    // ends the text.
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    return text;
}

std::string tokenDigest(std::string_view token) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return toHex(digest, sizeof digest);
}

std::string recordDigest(std::string_view file) {
    // The same digest as tokenDigest, through OpenSSL: a record is megabytes, and OpenSSL's
    // SHA-256 uses the processor's SHA instructions (about 7 times libsodium's portable code).
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(file.data(), file.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return tokenDigest(file);
    return toHex(digest, length);
}

std::string newAnalysisId() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return toHex(bytes, sizeof bytes);
}

bool isAnalysisId(std::string_view text) {
    // Uppercase digits are refused, since newAnalysisId() writes lowercase only.
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace kzc::server
