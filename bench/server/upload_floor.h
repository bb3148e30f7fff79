// The floor of an upload's work, built the way the service could do it at least: OpenSSL's Base64
// and AES into a reused buffer, from_chars over the 160,000 samples into reused vectors, and the
// 280 spectra of the background seconds by FFTW into reused arrays.
#pragma once

#include <fftw3.h>
#include <openssl/evp.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/aes_crypto.h"
#include "records/record_format.h"
#include "server/analysis/analysis.h"

namespace kzc::server_bench {

// Turns one Base64 text into a single number: it decodes and decrypts into one buffer, parses the
// two channels' samples out of that buffer, and transforms them second by second. The buffer, both
// sample vectors and the FFTW arrays belong to the object and are overwritten by the next run, so
// one object serves one run at a time. Copying is disabled because the destructor frees the plan
// and both arrays.
struct UploadFloor {
    std::string plain;
    std::vector<double> ch1 = std::vector<double>(kzc::records::kSamplesPerChannel);
    std::vector<double> ch2 = std::vector<double>(kzc::records::kSamplesPerChannel);
    double* in = fftw_alloc_real(kzc::records::kSamplesPerSecond);
    fftw_complex* out = fftw_alloc_complex(kzc::records::kSamplesPerSecond / 2 + 1);
    // The plan is bound to both arrays, so they must stay declared above it: members are
    // initialized in declaration order.
    fftw_plan plan = fftw_plan_dft_r2c_1d(kzc::records::kSamplesPerSecond, in, out, FFTW_ESTIMATE);
    UploadFloor() = default;
    UploadFloor(const UploadFloor&) = delete;
    UploadFloor& operator=(const UploadFloor&) = delete;
    ~UploadFloor() {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }

    double run(std::string_view text) {
        plain.resize(text.size() / 4 * 3);
        auto* data = reinterpret_cast<unsigned char*>(plain.data());
        int n = EVP_DecodeBlock(data, reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
        // EVP_DecodeBlock counts padding as zero bytes. 24 characters ending in "==" give 18, and
        // taking off 2 leaves 16, one whole AES block.
        n -= text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
        const std::string key = kzc::crypto::AESCrypto::KEY();
        const auto* k = reinterpret_cast<const unsigned char*>(key.data());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, k);
        int written = 0, tail = 0;
        // Decrypts in place, which OpenSSL allows when input and output start at the same address.
        EVP_DecryptUpdate(ctx, data, &written, data, n);
        EVP_DecryptFinal_ex(ctx, data + written, &tail);
        EVP_CIPHER_CTX_free(ctx);
        plain.resize(static_cast<std::size_t>(written + tail));
        // Every sample line: from_chars from one "," to the next.
        std::size_t filled[2] = {0, 0};
        std::size_t start = 0;
        int channel = -1;
        while (start < plain.size()) {
            std::size_t end = plain.find('\n', start);
            if (end == std::string::npos) end = plain.size();
            const std::string_view line(plain.data() + start, end - start);
            if (line.starts_with("A,") || line.starts_with("B,")) {
                channel = line[0] == 'A' ? 0 : 1;
            } else if (channel >= 0) {
                auto& dst = channel == 0 ? ch1 : ch2;
                const char* p = line.data();
                const char* const stop = p + line.size();
                while (p < stop && filled[channel] < dst.size()) {
                    p = std::from_chars(p, stop, dst[filled[channel]++]).ptr + 1;
                }
                // Only the line right after a marker holds samples; others are skipped until the
                // next marker.
                channel = -1;
            }
            start = end + 1;
        }
        double sum = 0;
        for (const auto* samples : {&ch1, &ch2}) {
            for (int s = 0; s < kzc::server::kBackgroundSeconds; ++s) {
                const double* second =
                    samples->data() + static_cast<std::ptrdiff_t>(s) * kzc::records::kSamplesPerSecond;
                // fftw_execute reads only the array the plan was made with, so each second is
                // copied there first.
                for (int i = 0; i < kzc::records::kSamplesPerSecond; ++i) in[i] = second[i];
                fftw_execute(plan);
                sum += out[1][0];
            }
        }
        return sum;
    }
};

}  // namespace kzc::server_bench
