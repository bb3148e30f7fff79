// Fuzz entry for the record reading path: decipher, split, the opener's and the drawer's line
// access, the full parse and the layout check. Inputs are tried both as a record file's Base64
// text and as an already deciphered record text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/aes_crypto.h"
#include "records/record_format.h"

namespace {
using namespace kzc::records;

void readText(std::string_view text) {
    const std::vector<std::string_view> lines = splitLines(text);
    // The opener's lines: date, coded name (name after the last "|"), birthday, symptoms.
    if (lines.size() >= 32) {
        const std::string_view name = lines[kExamineeLine];
        const std::size_t bar = name.rfind('|');
        volatile std::size_t sink = (bar == std::string_view::npos ? name : name.substr(bar + 1)).size() +
                                    lines[kDateLine].size() + lines[kBirthdayLine].size() +
                                    lines[kSymptomsLine].size() + lines[kSymptom2Line].size();
        (void)sink;
    }
    // The drawer's 140 seconds from the first row line of either layout.
    std::vector<double> ch1, ch2;
    (void)readSampleRows(lines, firstRowLineFor(lines[0]), 140, ch1, ch2);
    (void)parseRecord(text);
    (void)verifyRecordLayout(text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto plain = kzc::crypto::AESCrypto::AESDecrypt128(input);
    if (plain.ok()) readText(*plain);
    readText(input);
    return 0;
}
