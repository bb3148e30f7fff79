/*
 * Copies a whole store into a folder and back, by one of two ways chosen by the store's kind. A
 * PostgreSQL store goes through the client programs pg_dump and pg_restore, run as child processes
 * whose exit status decides success. An SQLite store is copied with SQLite's backup interface,
 * followed or preceded by its record files in an order that keeps rows and files matching.
 * Restoring refuses a target that already has a store and ends by opening the result.
 */
#include "server/store/backup.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "records/record_format.h"
#include "server/store/postgres_connect.h"

namespace kzc::server {
namespace {

namespace fs = std::filesystem;

// Also the mark by which restoreStore recognises a PostgreSQL backup.
constexpr const char* kDumpName = "store.pgdump";

// A PostgreSQL client program: on PATH, or in Debian's versioned folder.
fs::path postgresProgram(const std::string& name) {
    // The first folder that has the program wins, so with 15 and 17 both installed 15 is used. The
    // fallback is a full path because execve does not search PATH; it is not checked, and a
    // missing program shows up as exit status 127.
    for (const char* version : {"15", "16", "17", "14"}) {
        fs::path p = fs::path("/usr/lib/postgresql") / version / "bin" / name;
        if (fs::exists(p)) return p;
    }
    return "/usr/bin/" + name;
}

// Runs a program with these arguments (no shell); its exit status. A password goes to the
// child alone, as PGPASSWORD in its environment: never on a command line, which every local
// user can read.
int runProgram(const std::vector<std::string>& args, const std::string& password = "") {
    std::vector<std::string> environment;
    // An inherited PGPASSWORD is dropped only when a password was given, so the child never sees
    // two; with an empty password the inherited one stays in force.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("PGPASSWORD=", 0) != 0 || password.empty())
            environment.emplace_back(*e);
    if (!password.empty()) environment.push_back("PGPASSWORD=" + password);
    // The pointers are taken once the list of strings is complete, because a growing vector moves
    // its strings. Both arrays must end in a null pointer for execve.
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // execve's signature lacks the const but does not change the strings; they belong to the
    // caller's vector, which outlives the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Everything that allocates is done before the fork. In a process with several threads the
    // child may find the heap lock held, so it calls nothing but execve and _exit.
    const pid_t pid = fork();
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed. _exit skips the parent's exit handlers and buffered
        // output; 127 is the shell's status for a command not found.
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, as a failed fork does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Accepts a missing folder, which it creates with its parents, or an existing empty one.
Status emptyFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::exists(folder, ec) && !fs::is_empty(folder, ec)) return fail(folder.string() + " is not empty");
    fs::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
    return Ok{};
}

// An empty `why` means success; each failing branch fills it, and both handles are closed on every
// way out.
Status copySqliteFile(const fs::path& from, const fs::path& to) {
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    std::string why;
    if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
        why = "cannot open " + from.string() + " or " + to.string();
    } else if (sqlite3_backup* b = sqlite3_backup_init(target, "main", source, "main")) {
        // Lets the copy wait up to 5 seconds for a lock another connection holds.
        sqlite3_busy_timeout(source, 5000);
        // -1 copies all pages in a single step, so the result is one state of the database, and
        // anything but SQLITE_DONE is a failure.
        if (sqlite3_backup_step(b, -1) != SQLITE_DONE) why = sqlite3_errmsg(target);
        sqlite3_backup_finish(b);
    } else {
        why = sqlite3_errmsg(target);
    }
    // SQLite can hand out a handle even when opening fails, so both are closed regardless; closing
    // a null handle does nothing.
    sqlite3_close(source);
    sqlite3_close(target);
    if (!why.empty()) return fail("database not copied: " + why);
    return Ok{};
}

// Stops at the first record that fails and leaves those already copied in place.
Status copyRecords(const fs::path& from, const fs::path& to, const std::set<std::string>& names) {
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const std::string& name : names) {
        auto content = records::readWholeFile(from / name, records::kRecordFileLimit);
        if (!content) return fail("record " + name + " not copied: " + content.error());
        if (auto written = records::writeNewFileAtomically(to / name, content.value()); !written)
            return fail("record " + name + " not copied: " + written.error());
    }
    return Ok{};
}

// True when the PostgreSQL database already holds the service's tables.
Result<bool> postgresHoldsAStore(const PostgresAddress& address) {
    PGconn* c = connectPostgres(address);
    if (PQstatus(c) != CONNECTION_OK) {
        // The text is copied out before PQfinish frees the connection that holds it.
        std::string why = postgresError(c, address);
        PQfinish(c);
        return fail("cannot reach the database: " + why);
    }
    // to_regclass gives NULL for an unknown table instead of an error, so an empty database
    // answers "f".
    PGresult* r = PQexec(c, "SELECT to_regclass('accounts') IS NOT NULL");
    const bool holds = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) == "t";
    PQclear(r);
    PQfinish(c);
    return holds;
}

}  // namespace

Status backupStore(const StoreAddress& from, const fs::path& folder) {
    if (auto ok = emptyFolder(folder); !ok) return ok;
    if (from.kind == StoreAddress::Kind::Postgres) {
        // The custom format is the one pg_restore reads, and --no-owner lets the archive be
        // restored under another role.
        const int status =
            runProgram({postgresProgram("pg_dump").string(), "--format=custom", "--no-owner", "--file",
                        (folder / kDumpName).string(), "--dbname", from.postgres.keywordText()},
                       from.postgres.password);
        if (status != 0)
            return fail("pg_dump failed (exit " + std::to_string(status) + ") for " + from.printable());
        return Ok{};
    }
    auto store = openStore(from);  // brings the schema up to date, so that the copy is current
    if (!store) return fail(store.error());
    // The database is copied before the names are read: a record added in between gives an extra
    // file, not a row without one.
    if (auto ok = copySqliteFile(from.folder / "service.db", folder / "service.db"); !ok) return ok;
    // Every row of the copy has its file: files are synced before their rows commit.
    auto named = store.value()->recordFiles();
    if (!named) return fail("records not copied: " + named.error());
    return copyRecords(from.folder / "records", folder / "records", named.value());
}

Status restoreStore(const fs::path& folder, const StoreAddress& into) {
    const bool isDump = fs::exists(folder / kDumpName);
    if (!isDump && !fs::exists(folder / "service.db")) return fail(folder.string() + " holds no backup");
    // One comparison catches both mismatches: a dump for an SQLite target and an SQLite copy for a
    // PostgreSQL target.
    if (isDump != (into.kind == StoreAddress::Kind::Postgres))
        return fail("a " + std::string(isDump ? "PostgreSQL" : "SQLite") +
                    " backup restores into a store of the same kind");
    if (isDump) {
        auto holds = postgresHoldsAStore(into.postgres);
        if (!holds) return fail(into.printable() + ": " + holds.error());
        if (holds.value())
            return fail(into.printable() + " already holds a store; restore goes into an empty database");
        // Without --exit-on-error pg_restore would carry on past a failed statement and leave a
        // partly filled database.
        const int status =
            runProgram({postgresProgram("pg_restore").string(), "--no-owner", "--exit-on-error", "--dbname",
                        into.postgres.keywordText(), (folder / kDumpName).string()},
                       into.postgres.password);
        if (status != 0)
            return fail("pg_restore failed (exit " + std::to_string(status) + ") into " + into.printable());
    } else {
        if (fs::exists(into.folder / "service.db"))
            return fail(into.folder.string() + " already holds a store");
        std::error_code ec;
        fs::create_directories(into.folder / "records", ec);
        // The copy grows under a name that openStore does not look for; a leftover from an
        // interrupted restore is removed first.
        const fs::path partial = into.folder / "service.db.restoring";
        fs::remove(partial, ec);
        if (auto ok = copySqliteFile(folder / "service.db", partial); !ok) return ok;
        std::set<std::string> names;
        // The names come from the backup's folder, not from rows, and anything but a regular file
        // is passed over.
        for (const auto& entry : fs::directory_iterator(folder / "records", ec))
            if (entry.is_regular_file()) names.insert(entry.path().filename().string());
        if (auto ok = copyRecords(folder / "records", into.folder / "records", names); !ok) return ok;
        // The database last: until it is in place the folder holds no store.
        fs::rename(partial, into.folder / "service.db", ec);
        if (ec) return fail("cannot put the database in place: " + ec.message());
    }
    // Opening the store proves that it can be used; if that fails, the restored data stays where
    // it is.
    auto store = openStore(into);
    if (!store) return fail("restored, but the store does not open: " + store.error());
    return Ok{};
}

}  // namespace kzc::server
