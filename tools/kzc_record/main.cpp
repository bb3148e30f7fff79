// kzc-record: a support tool for stored records.
//   kzc-record [--key KEY] decrypt FILE          plain text to standard output (.kzi and .kzf)
//   kzc-record [--key KEY] encrypt FILE          a plain text file enciphered, to standard output
//   kzc-record [--key KEY] verify FILE           layout check; every fault with its line number
//   kzc-record [--key KEY] info FILE             header, protocol results, sample statistics
//   kzc-record [--key KEY] export-edf FILE OUT.edf
//   kzc-record [--key KEY] export-bids [--line-frequency HZ] OUT RECORD.kzi|FOLDER...
// Exit codes: 0 done, 1 the layout check found faults, 2 bad usage, 3 unreadable input,
// 4 the output could not be written.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bids_export.h"
#include "edf_export.h"
#include "platform/crypto/aes_crypto.h"
#include "record_summary.h"
#include "records/record_format.h"

namespace {
using kzc::crypto::AESCrypto;
namespace records = kzc::records;

enum Exit { kDone = 0, kFaults = 1, kUsage = 2, kBadInput = 3, kBadOutput = 4 };

// The usage text, on standard output when it was asked for, else after the reason on stderr.
int usage(const char* why) {
    if (why) std::fprintf(stderr, "kzc-record: %s\n", why);
    std::fprintf(
        why ? stderr : stdout,
        "usage: kzc-record [--key KEY] decrypt FILE\n"
        "       kzc-record [--key KEY] encrypt FILE\n"
        "       kzc-record [--key KEY] verify FILE\n"
        "       kzc-record [--key KEY] info FILE\n"
        "       kzc-record [--key KEY] export-edf FILE OUT.edf\n"
        "       kzc-record [--key KEY] export-bids [--line-frequency HZ] OUT RECORD.kzi|FOLDER...\n"
        "decrypt prints a record's text (.kzi and .kzf), encrypt enciphers a text file, verify checks\n"
        "its layout, info summarises it, export-edf writes an EDF+ file, export-bids a BIDS folder.\n"
        "KEY is the 16-character record key (default: the built-in record key)\n"
        "-h, --help prints this text. Exit codes: 0 done, 1 faults found, 2 bad usage,\n"
        "3 unreadable input, 4 the output could not be written.\n");
    return kUsage;
}

bool writeAll(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

// The deciphered text of a record file, or an exit code after a message.
int readPlain(const std::string& path, const std::string& key, std::string& plain) {
    auto bytes = records::readWholeFile(path, records::kRecordFileLimit);
    if (!bytes) {
        std::fprintf(stderr, "kzc-record: %s\n", bytes.error().c_str());
        return kBadInput;
    }
    auto text = AESCrypto::decryptWithKey(*bytes, key);
    if (!text) {
        std::fprintf(stderr, "kzc-record: %s does not decipher: %s\n", path.c_str(), text.error().c_str());
        return kBadInput;
    }
    plain = std::move(*text);
    return kDone;
}

// Prints each layout fault with its line number; true when there are none.
bool layoutSound(const std::string& path, const std::vector<records::LayoutFault>& faults, std::FILE* to,
                 const char* prefix) {
    for (const auto& fault : faults) {
        if (fault.line < 0)
            std::fprintf(to, "%srecord: %s\n", prefix, fault.message.c_str());
        else
            std::fprintf(to, "%sline %d: %s\n", prefix, fault.line, fault.message.c_str());
    }
    if (!faults.empty()) std::fprintf(to, "%s%s: %zu faults\n", prefix, path.c_str(), faults.size());
    return faults.empty();
}

// The record read for info and export: refused unless its layout is sound, so neither reports
// or exports what verify would reject.
int parsed(const std::string& path, const std::string& key, records::ParsedRecord& record) {
    std::string plain;
    if (int rc = readPlain(path, key, plain); rc != kDone) return rc;
    if (!layoutSound(path, records::verifyRecordLayout(plain), stderr, "kzc-record: ")) return kFaults;
    auto result = records::parseRecord(plain);
    if (!result) {
        std::fprintf(stderr, "kzc-record: %s is not a readable record: %s\n", path.c_str(),
                     result.error().c_str());
        return kBadInput;
    }
    record = std::move(*result);
    return kDone;
}

int verify(const std::string& path, const std::string& key) {
    std::string plain;
    if (int rc = readPlain(path, key, plain); rc != kDone) return rc;
    if (!layoutSound(path, records::verifyRecordLayout(plain), stdout, "")) return kFaults;
    std::printf("%s: layout sound (%d lines)\n", path.c_str(), records::kRecordLineCount);
    return kDone;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string key = AESCrypto::KEY();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--key") {
            if (i + 1 >= argc) return usage("--key needs a value");
            key = argv[++i];
            if (auto valid = AESCrypto::validateKey(key); !valid) return usage(valid.error().c_str());
        } else if (arg == "-h" || arg == "--help") {
            usage(nullptr);
            return kDone;
        } else {
            args.emplace_back(arg);
        }
    }
    if (args.empty()) return usage("no command");
    const std::string& command = args[0];
    if (command == "export-bids")
        return kzc::record_tool::runExportBids(std::span<const std::string>(args).subspan(1), key);
    const std::size_t wanted = command == "export-edf" ? 3 : 2;
    if (command != "decrypt" && command != "encrypt" && command != "verify" && command != "info" &&
        command != "export-edf")
        return usage(("unknown command \"" + command + "\"").c_str());
    if (args.size() != wanted) return usage(("wrong number of arguments for " + command).c_str());
    const std::string& file = args[1];

    if (command == "decrypt") {
        std::string plain;
        if (int rc = readPlain(file, key, plain); rc != kDone) return rc;
        return writeAll(plain) ? kDone : kBadOutput;
    }
    if (command == "encrypt") {
        auto bytes = records::readWholeFile(file, records::kRecordFileLimit);
        if (!bytes) {
            std::fprintf(stderr, "kzc-record: %s\n", bytes.error().c_str());
            return kBadInput;
        }
        auto cipher = AESCrypto::encryptWithKey(*bytes, key);
        return cipher && writeAll(*cipher) ? kDone : kBadOutput;
    }
    if (command == "verify") return verify(file, key);

    records::ParsedRecord record;
    if (int rc = parsed(file, key, record); rc != kDone) return rc;
    if (command == "info") return writeAll(kzc::record_tool::summarizeRecord(record)) ? kDone : kBadOutput;

    auto exported = kzc::record_tool::exportEdf(record, args[2]);
    if (!exported) {
        std::fprintf(stderr, "kzc-record: %s\n", exported.error().c_str());
        return kBadOutput;
    }
    for (int c = 0; c < 2; ++c) {
        char line[160];
        std::snprintf(line, sizeof line, "channel %c: range -%g..%g uV, resolution %.6f uV\n",
                      c == 0 ? 'A' : 'B', exported->physicalBound[c], exported->physicalBound[c],
                      exported->resolution[c]);
        std::fputs(line, stdout);
    }
    std::printf("%s: %d annotations\n", args[2].c_str(), exported->annotations);
    return kDone;
}
