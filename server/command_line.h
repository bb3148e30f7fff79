// The command line of kzc-service: serve, add-account, list-accounts, migrate, backup, restore.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "server/store/store_address.h"

namespace kzc::server {

struct CommandLine {
    std::string command;
    std::map<std::string, std::string> values;  // "--data" -> "DIR"
    bool passwordStdin = false;
    std::string folder;  // backup: where to write; restore: where to read
    std::string value(const std::string& option) const {
        auto it = values.find(option);
        return it == values.end() ? std::string() : it->second;
    }
};

Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);
// The store named by --data or --database.
Result<StoreAddress> storeAddressOf(const CommandLine& line);
// "127.0.0.1:8600" into its parts.
Status splitListen(const std::string& listen, std::string& host, std::uint16_t& port);
Result<long long> parseInteger(const std::string& text, long long min, long long max);

inline constexpr const char* kUsage =
    "usage:\n"
    "  kzc-service serve STORE [--spool DIR] [--listen 127.0.0.1:8600] [--public-url URL] [--token-ttl "
    "SECONDS]\n"
    "                    [--record-key KEY]\n"
    "  kzc-service add-account STORE --email E --password-stdin --center-name N --center-code C\n"
    "                    --center-type T --member-name M --quota Q\n"
    "  kzc-service list-accounts STORE\n"
    "  kzc-service migrate STORE\n"
    "  kzc-service backup STORE OUT      (OUT: a new or empty folder)\n"
    "  kzc-service restore STORE IN      (STORE: an empty store of the backup's kind)\n"
    "STORE is --data DIR (SQLite in DIR) or --database URL (sqlite:DIR or postgresql://...; a\n"
    "PostgreSQL password comes from PGPASSFILE or PGPASSWORD, not from the command line).\n"
    "--spool DIR (PostgreSQL only, required there) is the local folder for request bodies.\n";

}  // namespace kzc::server
