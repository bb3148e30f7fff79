// kzc-service: the stand-in analysis service and its account commands.
#include <signal.h>
#include <sys/stat.h>
#include <cstdlib>

#include <iostream>
#include <string>
#include <vector>

#include "platform/crypto/aes_crypto.h"
#include "server/api/account_checks.h"
#include "server/api/secrets.h"
#include "server/command_line.h"
#include "server/log_output.h"
#include "server/service.h"
#include "server/store/backup.h"

namespace {

using namespace kzc::server;

// Passes on the address's error unchanged, so callers report both kinds of failure in the same
// way.
kzc::Result<std::unique_ptr<Store>> openStoreOf(const CommandLine& line) {
    auto address = storeAddressOf(line);
    if (!address) return kzc::fail(address.error());
    return openStore(address.value());
}

// Reads the options, starts the service and waits for a stop signal. A value refused here returns
// 2, a service that fails to start returns 1, and a requested stop returns 0. An option left empty
// keeps the default already in ServiceOptions.
int serve(const CommandLine& line) {
    ServiceOptions options;
    auto address = storeAddressOf(line);
    if (!address) {
        std::cerr << address.error() << "\n";
        return 2;
    }
    options.store = address.value();
    // An SQLite store has a folder of its own, which serves as the data folder too; any other
    // store needs the one named by --spool.
    options.dataDir = address->kind == StoreAddress::Kind::Sqlite
                          ? address->folder
                          : std::filesystem::path(line.value("--spool"));
    if (!line.value("--listen").empty()) {
        if (auto ok = splitListen(line.value("--listen"), options.host, options.port); !ok) {
            std::cerr << ok.error() << "\n";
            return 2;
        }
    }
    options.serveMetrics = true;
    if (!line.value("--metrics-listen").empty()) {
        if (auto ok = splitListen(line.value("--metrics-listen"), options.metricsHost, options.metricsPort,
                                  "--metrics-listen");
            !ok) {
            std::cerr << ok.error() << "\n";
            return 2;
        }
        // Checked only when --metrics-listen is given, and after --listen was read, because it
        // compares against the final host and port.
        if (options.metricsHost == options.host && options.metricsPort == options.port) {
            std::cerr << "--metrics-listen must differ from --listen: the metrics are not for the public\n";
            return 2;
        }
    }
    // An empty option means text. The output is installed before Service::start, since
    // installLogOutput must run before any thread logs.
    auto logFormat = parseLogFormat(line.value("--log-format").empty() ? "text" : line.value("--log-format"));
    if (!logFormat) {
        std::cerr << logFormat.error() << "\n";
        return 2;
    }
    installLogOutput(logFormat.value());
    options.publicUrl = line.value("--public-url");
    auto balancers = PeerList::parse(line.value("--proxy-from"));
    if (!balancers) {
        std::cerr << "--proxy-from: " << balancers.error() << "\n";
        return 2;
    }
    options.limits.proxyFrom = balancers.value();
    if (!line.value("--body-memory").empty()) {
        // Accepts 0 to 65536 megabytes. The cast comes before the multiplication so that it is
        // done in size_t: 512 becomes 536870912 bytes, and the upper end would not fit in 32 bits.
        auto megabytes = parseInteger(line.value("--body-memory"), 0, 64 * 1024);
        if (!megabytes) {
            std::cerr << "--body-memory: " << megabytes.error() << "\n";
            return 2;
        }
        options.limits.bodyMemory = static_cast<std::size_t>(megabytes.value()) * 1024u * 1024u;
    }
    if (!line.value("--token-ttl").empty()) {
        // From one second to 365 days, which is 31536000 seconds.
        auto ttl = parseInteger(line.value("--token-ttl"), 1, 365LL * 24 * 3600);
        if (!ttl) {
            std::cerr << "--token-ttl: " << ttl.error() << "\n";
            return 2;
        }
        options.tokenTtlSeconds = ttl.value();
    }
    if (!line.value("--viewer-ttl").empty()) {
        // From one second to 3650 days, which is 315360000 seconds.
        auto ttl = parseInteger(line.value("--viewer-ttl"), 1, 10LL * 365 * 24 * 3600);
        if (!ttl) {
            std::cerr << "--viewer-ttl: " << ttl.error() << "\n";
            return 2;
        }
        options.viewerTtlSeconds = ttl.value();
    }
    // The key from the environment keeps it out of the process list, which any local user reads.
    std::string recordKey = line.value("--record-key");
    // The option wins: the variable is used only when --record-key is empty. When both are empty,
    // setKey is not called at all.
    if (const char* fromEnvironment = std::getenv("KZC_RECORD_KEY"); recordKey.empty() && fromEnvironment)
        recordKey = fromEnvironment;
    if (!recordKey.empty()) {
        if (auto ok = kzc::crypto::AESCrypto::setKey(recordKey); !ok) {
            std::cerr << ok.error() << "\n";
            return 2;
        }
    }
    // Signals are taken by sigwait below, not by whichever server thread they would hit.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask of the one that creates it, so this has to come before
    // Service::start. A thread created earlier would still have the signals open and could be
    // ended by them instead of sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    auto service = Service::start(options);
    if (!service) {
        std::cerr << service.error() << "\n";
        return 1;
    }
    // std::endl flushes, so a program reading this output through a pipe gets both lines before
    // the process settles into sigwait.
    std::cout << "listening " << service.value()->publicBase() << std::endl;
    std::cout << "metrics http://" << options.metricsHost << ":" << service.value()->metricsPort()
              << "/metrics" << std::endl;
    int got = 0;
    // Blocks the main thread until SIGINT or SIGTERM arrives. The stop then runs as ordinary code,
    // free of the limits on what a signal handler may call.
    sigwait(&stopSignals, &got);
    service.value()->stop();
    return 0;
}

// The password is the first line of standard input, which keeps it out of the process list and the
// shell's history. The password and quota are checked before the store is opened, so bad input
// returns 2 without touching it; later failures return 1.
int addAccount(const CommandLine& line) {
    std::string password;
    std::getline(std::cin, password);
    // A line that ends in CRLF leaves its '\r' behind after getline, and it would otherwise become
    // part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        std::cerr << "no password on standard input\n";
        return 2;
    }
    if (auto ok = checkAccountPassword(password); !ok) {
        std::cerr << ok.error() << "\n";
        return 2;
    }
    // The upper bound also keeps the later cast to int from losing anything.
    auto quota = parseInteger(line.value("--quota"), 0, 1000000);
    if (!quota) {
        std::cerr << "--quota: " << quota.error() << "\n";
        return 2;
    }
    if (auto ok = initSecrets(); !ok) {
        std::cerr << ok.error() << "\n";
        return 1;
    }
    auto db = openStoreOf(line);
    if (!db) {
        std::cerr << db.error() << "\n";
        return 1;
    }
    // Only the hash goes into the account; the password itself is not stored.
    auto hash = hashPassword(password);
    if (!hash) {
        std::cerr << hash.error() << "\n";
        return 1;
    }
    Account a;
    a.email = line.value("--email");
    a.passHash = hash.value();
    a.centerName = line.value("--center-name");
    a.centerCode = line.value("--center-code");
    a.centerType = line.value("--center-type");
    a.memberName = line.value("--member-name");
    a.timeZone = line.value("--time-zone");
    a.quota = static_cast<int>(quota.value());
    if (auto ok = db.value()->addAccount(a); !ok) {
        std::cerr << ok.error() << "\n";
        return 1;
    }
    std::cout << "account added: " << a.email << "\n";
    return 0;
}

int listAccounts(const CommandLine& line) {
    auto db = openStoreOf(line);
    if (!db) {
        std::cerr << db.error() << "\n";
        return 1;
    }
    auto accounts = db.value()->accounts();
    if (!accounts) {
        std::cerr << accounts.error() << "\n";
        return 1;
    }
    // Tab-separated, one account a line. The names here must stay in the order in which the loop
    // writes the fields, with used before quota.
    std::cout << "email\tcenter_name\tcenter_code\tcenter_type\tmember_name\tused\tquota\ttime_zone\n";
    for (const auto& a : accounts.value())
        std::cout << a.email << '\t' << a.centerName << '\t' << a.centerCode << '\t' << a.centerType << '\t'
                  << a.memberName << '\t' << a.used << '\t' << a.quota << '\t'
                  << (a.timeZone.empty() ? "machine" : a.timeZone) << '\n';
    return 0;
}

// Brings the store's schema to the current version and says which that is.
int migrate(const CommandLine& line) {
    // No schema step is taken here: that is left to openStore, and the rest only reads the version
    // back.
    auto db = openStoreOf(line);
    if (!db) {
        std::cerr << db.error() << "\n";
        return 1;
    }
    // A negative number means that the version could not be read; 0 is reported like any other
    // version.
    const int version = db.value()->schemaVersion();
    if (version < 0) {
        std::cerr << "the schema version could not be read: the database does not answer\n";
        return 1;
    }
    std::cout << "schema version " << version << "\n";
    return 0;
}

// Serves both directions: a backup goes from the store to the folder, a restore from the folder to
// the store. Whatever is not "backup" restores, so main must send only these two commands here. A
// bad address returns 2 and a failed copy 1.
int backupOrRestore(const CommandLine& line) {
    auto address = storeAddressOf(line);
    if (!address) {
        std::cerr << address.error() << "\n";
        return 2;
    }
    auto done = line.command == "backup" ? backupStore(address.value(), line.folder)
                                         : restoreStore(line.folder, address.value());
    if (!done) {
        std::cerr << line.command << ": " << done.error() << "\n";
        return 1;
    }
    // The arrow shows the direction of the copy, with the store on the left in both cases.
    std::cout << line.command << " done: " << address->printable()
              << (line.command == "backup" ? " -> " : " <- ") << line.folder << "\n";
    return 0;
}

}  // namespace

// The mask is set before anything can create a file: a file asked for with mode 0666 becomes 0600
// and a folder with 0777 becomes 0700.
int main(int argc, char** argv) {
    // Everything the service writes (the database, its journal, spooled bodies, records, backups)
    // holds children's data: its owner's alone, whatever the caller's umask.
    ::umask(0077);
    std::vector<std::string> args(argv + 1, argv + argc);
    // Looked for before parsing, so help is given even when the rest of the line would be refused.
    if (asksForHelp(args)) {
        std::cout << kHelp << "\n" << kUsage;
        return 0;
    }
    auto line = parseCommandLine(args);
    if (!line) {
        std::cerr << line.error() << "\n" << kUsage;
        return 2;
    }
    if (line->command == "serve") return serve(*line);
    if (line->command == "add-account") return addAccount(*line);
    if (line->command == "migrate") return migrate(*line);
    if (line->command == "backup" || line->command == "restore") return backupOrRestore(*line);
    // Each command that parseCommandLine accepts and no line above names ends up here, so a new
    // command needs its own test before this one.
    return listAccounts(*line);
}
