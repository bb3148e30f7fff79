/*
 * Turns the program's arguments into a checked CommandLine, or into an error text that says what
 * is wrong. parseCommandLine() first sorts each argument into flag, folder or option with a value,
 * using a table of what each command accepts. Only then does it check the combination: exactly one
 * store, the store's kind, and what the command requires. The store address is derived from the
 * filled line, so that step comes after the check that a store was named.
 */
#include "server/command_line.h"

#include <charconv>
#include <set>

#include "server/api/account_checks.h"
#include "server/pages/report_text.h"

namespace kzc::server {
namespace {

// The options that take a value, by command. An option not listed here is refused, so a new one
// has to be added first. --password-stdin and the folder of backup and restore stand without an
// option value and are handled in the parsing loop instead.
const std::map<std::string, std::set<std::string>> kOptions{
    {"serve",
     {"--data", "--database", "--spool", "--listen", "--public-url", "--token-ttl", "--viewer-ttl",
      "--record-key", "--proxy-from", "--body-memory", "--metrics-listen", "--log-format"}},
    {"add-account",
     {"--data", "--database", "--email", "--center-name", "--center-code", "--center-type", "--member-name",
      "--quota", "--time-zone"}},
    {"list-accounts", {"--data", "--database"}},
    {"migrate", {"--data", "--database"}},
    {"backup", {"--data", "--database"}},
    {"restore", {"--data", "--database"}},
};

}  // namespace

Result<long long> parseInteger(const std::string& text, long long min, long long max) {
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that does not fit, so end has to be the end of the
    // text: "80a" yields 80 and is still refused. An overflow shows in ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min || v > max)
        return fail("not a number from " + std::to_string(min) + " to " + std::to_string(max) + ": " + text);
    return v;
}

Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) return fail("no command");
    CommandLine line;
    line.command = args[0];
    auto known = kOptions.find(line.command);
    if (known == kOptions.end()) return fail("unknown command: " + line.command);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--password-stdin" && line.command == "add-account") {
            line.passwordStdin = true;
            continue;
        }
        const bool takesFolder = line.command == "backup" || line.command == "restore";
        // The first argument without a leading "--" is the folder; a second one falls through and
        // is refused as an unknown option. The DIR after --data does not get here, because the
        // option step has already skipped it.
        if (takesFolder && a.rfind("--", 0) != 0 && line.folder.empty()) {
            line.folder = a;
            continue;
        }
        if (!known->second.count(a)) return fail("unknown option for " + line.command + ": " + a);
        if (i + 1 >= args.size()) return fail("missing value after " + a);
        // The next argument is the value whatever it looks like: "--data --email" gives --data the
        // value "--email".
        if (!line.values.emplace(a, args[++i]).second) return fail("option given twice: " + a);
    }
    // --data DIR is the short form of --database sqlite:DIR.
    const bool data = line.values.count("--data") > 0, database = line.values.count("--database") > 0;
    // Equal means that both were given, or neither.
    if (data == database) return fail("one of --data DIR or --database URL is required");
    if (data && line.value("--data").empty()) return fail("--data needs a folder");
    auto address = storeAddressOf(line);
    if (!address) return fail(address.error());
    if ((line.command == "backup" || line.command == "restore") && line.folder.empty())
        return fail(line.command + " needs a folder after the store");
    // With SQLite the data folder holds the spooled bodies too; a PostgreSQL store has no
    // local folder of its own.
    if (line.command == "serve" && address->kind == StoreAddress::Kind::Postgres &&
        line.value("--spool").empty())
        return fail("serve with a PostgreSQL store needs --spool DIR, a local folder for request bodies");
    if (line.values.count("--spool") && address->kind == StoreAddress::Kind::Sqlite)
        return fail("--spool goes with a PostgreSQL store; with SQLite the data folder is used");
    if (line.command == "add-account") {
        for (const char* o :
             {"--email", "--center-name", "--center-code", "--center-type", "--member-name", "--quota"})
            if (!line.values.count(o)) return fail(std::string(o) + " is required");
        if (!line.passwordStdin)
            return fail("--password-stdin is required (passwords never go on the command line)");
        if (line.values.count("--time-zone") && !parseUtcOffset(line.value("--time-zone")))
            return fail("--time-zone needs an offset from UTC such as +08:00, got " +
                        line.value("--time-zone"));
        if (Status email = checkAccountEmail(line.value("--email")); !email) return fail(email.error());
        if (Status type = checkCenterType(line.value("--center-type")); !type) return fail(type.error());
    }
    return line;
}

Result<StoreAddress> storeAddressOf(const CommandLine& line) {
    if (line.values.count("--data")) return parseStoreAddress("sqlite:" + line.value("--data"));
    return parseStoreAddress(line.value("--database"));
}

Status splitListen(const std::string& listen, std::string& host, std::uint16_t& port, const char* option) {
    // The last colon splits, so an IPv6 host keeps its own: "[::1]:8600" gives the host "[::1]",
    // brackets included, and port 8600. host and port are assigned only after both checks, so a
    // failure leaves them as they were.
    std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) return fail(std::string(option) + " needs HOST:PORT");
    auto p = parseInteger(listen.substr(colon + 1), 0, 65535);
    if (!p) return fail(std::string(option) + " port: " + p.error());
    host = listen.substr(0, colon);
    port = static_cast<std::uint16_t>(p.value());
    return Ok{};
}

}  // namespace kzc::server
