// The command line of kzc-service: serve, add-account, list-accounts, migrate, backup, restore.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "server/store/store_address.h"

namespace kzc::server {

// One parsed command line. parseCommandLine() returns it only after its checks, so its result
// holds exactly one of --data and --database, a folder for backup and restore, and the required
// options of add-account. Values stay text: a number such as --quota or an address such as
// --listen is not checked while parsing, and still has to go through a conversion such as
// parseInteger() or splitListen().
struct CommandLine {
    std::string command;
    std::map<std::string, std::string> values;  // "--data" -> "DIR"
    // Set by --password-stdin, which add-account requires and the other commands refuse. The
    // password itself is not kept in this struct.
    bool passwordStdin = false;
    std::string folder;  // backup: where to write; restore: where to read
    // An option that was not given and one given with an empty value both come back as "". Where
    // the difference matters, look in values itself, as parseCommandLine() does with count().
    std::string value(const std::string& option) const {
        auto it = values.find(option);
        return it == values.end() ? std::string() : it->second;
    }
};

// args begins with the command, not with the program's name. The error tells of the first problem
// found, and no partly filled line comes back. Help is not handled here: "--help" in first place
// would be an unknown command, so asksForHelp() has to be asked before.
Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);
// The store named by --data or --database.
Result<StoreAddress> storeAddressOf(const CommandLine& line);
// "127.0.0.1:8600" into its parts.
Status splitListen(const std::string& listen, std::string& host, std::uint16_t& port,
                   const char* option = "--listen");
// min and max themselves are accepted, and the whole text must be a decimal number. With 0 to
// 65535, "8600" gives 8600, while "", "86x", "+5" and "70000" give an error that quotes the range
// and the text.
Result<long long> parseInteger(const std::string& text, long long min, long long max);

// This text and kHelp are written by hand, and nothing ties them to the option table in
// command_line.cpp: an option added there has to be added here too. Adjacent literals are joined
// into one string, so a line ends only at a \n; SECONDS, for example, is printed on the same line
// as --token-ttl.
inline constexpr const char* kUsage =
    "usage:\n"
    "  kzc-service serve STORE [--spool DIR] [--listen 127.0.0.1:8600] [--public-url URL] [--token-ttl "
    "SECONDS]\n"
    "                    [--viewer-ttl SECONDS] [--record-key KEY] [--proxy-from ADDR[,ADDR...]]\n"
    "                    [--body-memory MB] [--metrics-listen 127.0.0.1:PORT] [--log-format text|json]\n"
    "  kzc-service add-account STORE --email E --password-stdin --center-name N --center-code C\n"
    "                    --center-type T --member-name M --quota Q\n"
    "  kzc-service list-accounts STORE\n"
    "  kzc-service migrate STORE\n"
    "  kzc-service backup STORE OUT      (OUT: a new or empty folder)\n"
    "  kzc-service restore STORE IN      (STORE: an empty store of the backup's kind)\n"
    "STORE is --data DIR (SQLite in DIR) or --database URL (sqlite:DIR or postgresql://...; a\n"
    "PostgreSQL password comes from PGPASSFILE or PGPASSWORD, not from the command line).\n"
    "--spool DIR (PostgreSQL only, required there) is the local folder for request bodies.\n";

// What --help (or -h) prints, for the program and for each command.
inline constexpr const char* kHelp =
    "kzc-service: the stand-in analysis service (login, record upload and analysis, result pages)\n"
    "and its store commands.\n"
    "\n"
    "commands (STORE: --data DIR or --database URL, as below):\n"
    "  serve          answer the app and the browser on HOST:PORT until SIGINT or SIGTERM\n"
    "    --listen H:P       address to listen on (default 127.0.0.1:8600; port 0 picks a free one,\n"
    "                       written to DIR/service.url)\n"
    "    --public-url URL   base of the viewer addresses it hands out (default: the listen address)\n"
    "    --token-ttl S      seconds a login token stays valid\n"
    "    --viewer-ttl S     seconds a viewer address opens its result (default 2592000, 30 days)\n"
    "    --record-key KEY   16-character key of the uploaded records (default: $KZC_RECORD_KEY, else the\n"
    "                       app's built-in key; the environment keeps it out of the process list)\n"
    "    --proxy-from LIST  balancers (addresses or CIDR ranges, comma-separated) whose connections\n"
    "                       must begin with a PROXY header (version 2 or 1); its client address is\n"
    "                       then the one throttled, limited and logged. Others may not send one.\n"
    "    --body-memory MB   request bodies held in memory together (default 32); the bodies beyond it\n"
    "                       are written to the spool folder while they are read and handled\n"
    "    --metrics-listen H:P  address of GET /metrics (Prometheus text format), a listener of its\n"
    "                       own; never the --listen address (default 127.0.0.1:0, a free port, printed\n"
    "                       at start)\n"
    "    --log-format F     text (default) or json: one JSON object a line on standard error; under\n"
    "                       systemd, when standard error is the journal, journal fields instead\n"
    "  add-account    add an operator account; the password is read from standard input\n"
    "                 (one line, at least 8 characters)\n"
    "    --email E          the login, an e-mail address (name@domain.tld)\n"
    "    --center-type T    school, hospital, clinic or research\n"
    "    --quota Q          analyses allowed, 0 to 1000000\n"
    "  list-accounts  print the accounts, one a line, tab-separated\n"
    "  migrate        bring the store's tables to this version\n"
    "  backup, restore  copy a store into a folder, and back into an empty store\n"
    "\n"
    "-h, --help prints this text. Exit codes: 0 done, 1 failed, 2 wrong command line.\n";

// Whether `args` ask for the help text (anywhere on the line).
inline bool asksForHelp(const std::vector<std::string>& args) {
    // Looks at option values too, so a "-h" given as the value of --email also counts as asking
    // for help.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

}  // namespace kzc::server
