/*
 * Runs AES-128 through OpenSSL EVP in two shapes: one returns a new string for either direction
 * and mode, the other decrypts CBC over the caller's own buffer. Both check sizes first, then go
 * through init, update and final in that order, and cut the result to the byte count EVP reports.
 * The context belongs to a smart pointer, so early error returns free it too.
 */
#include "platform/crypto/aes_core.h"

#include <openssl/evp.h>

#include <memory>

namespace kzc::crypto::detail {

namespace {
struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
}  // namespace

Result<std::string> aes128(Mode mode, Direction direction, std::string_view input, std::string_view key,
                           std::string_view iv, bool pkcs7) {
    if (key.size() != 16) return fail("AES key must be 16 bytes");
    if (mode == Mode::Cbc && iv.size() != 16) return fail("AES IV must be 16 bytes");
    // With filling on, encryption takes a length that is not a multiple of 16, zero included.
    if (!pkcs7 && input.size() % 16 != 0) return fail("input is not a whole number of blocks");
    if (direction == Direction::Decrypt && (input.empty() || input.size() % 16 != 0))
        return fail("cipher text is not a whole, non-empty number of 16-byte blocks");

    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail("cannot create cipher context");
    const EVP_CIPHER* cipher = mode == Mode::Cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    const int enc = direction == Direction::Encrypt ? 1 : 0;
    // ECB has no IV, so a null pointer goes in and `iv` is not looked at.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes(key), mode == Mode::Cbc ? bytes(iv) : nullptr,
                          enc) != 1)
        return fail("cannot initialise the cipher");
    EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7 ? 1 : 0);

    // One spare block leaves room for the filling, which adds 1 to 16 bytes: 20 bytes of input get
    // a 36-byte buffer, of which 32 are used.
    std::string out(input.size() + 16, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    // EVP takes int lengths; a record is a few MB, far below the limit.
    if (input.size() > static_cast<std::size_t>(INT32_MAX - 32)) return fail("input too large");
    if (EVP_CipherUpdate(ctx.get(), dst, &written, bytes(input), static_cast<int>(input.size())) != 1)
        return fail("cipher update failed");
    int tail = 0;
    // Writes after what the update produced. When decrypting with filling, EVP holds back the last
    // block until here, so bad filling shows only at this step.
    if (EVP_CipherFinal_ex(ctx.get(), dst + written, &tail) != 1)
        return fail(direction == Direction::Decrypt ? "bad padding (wrong key or damaged data)"
                                                    : "cipher final failed");
    out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(tail));
    return out;
}

Status aes128CbcDecryptInPlace(std::string& buffer, std::string_view key, std::string_view iv) {
    if (key.size() != 16) return fail("AES key must be 16 bytes");
    if (iv.size() != 16) return fail("AES IV must be 16 bytes");
    // Filled cipher text has at least one block, even for an empty plain text. The checks up to
    // here leave `buffer` untouched.
    if (buffer.empty() || buffer.size() % 16 != 0)
        return fail("cipher text is not a whole, non-empty number of 16-byte blocks");
    if (buffer.size() > static_cast<std::size_t>(INT32_MAX - 32)) return fail("input too large");
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail("cannot create cipher context");
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(key), bytes(iv)) != 1)
        return fail("cannot initialise the cipher");
    // EVP decrypts in place when the input and output pointers are the same.
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), data, &written, data, static_cast<int>(buffer.size())) != 1)
        return fail("cipher update failed");
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), data + written, &tail) != 1)
        return fail("bad padding (wrong key or damaged data)");
    // Only ever shrinks: 48 bytes of cipher text give 32 from the update and 0 to 15 from the
    // final step.
    buffer.resize(static_cast<std::size_t>(written + tail));
    return Ok{};
}

}  // namespace kzc::crypto::detail
