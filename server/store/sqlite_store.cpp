/*
 * Keeps accounts, tokens, sessions, analyses, viewer links and throttle tracks in one SQLite
 * database, and the record files in a folder beside it. Opening the store sets up the connection
 * and brings the schema up to date before a store object exists. From then on statements run on
 * that one connection under mutex_, through a small wrapper that tells a missing row from a failed
 * database. Changes that must hold together run in a transaction that takes SQLite's write lock
 * first, which also orders several processes on one file. An analysis is committed in two stages:
 * its record file is written, then one transaction checks the token and quota, adds the row, swaps
 * the token and counts the use.
 */
#include "server/store/sqlite_store.h"

#include <array>

#include <sqlite3.h>

#include "records/record_format.h"
#include "server/store/throttle_text.h"
#include "server/store/transaction.h"

namespace kzc::server {
namespace {

// The schema's versions, in order; a store records the last one applied in user_version. A
// store made before versions were counted is at 0 and holds version 1's tables already, which
// is why version 1 only creates what is missing.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  pass_hash TEXT NOT NULL,
  center_name TEXT NOT NULL,
  center_code TEXT NOT NULL,
  center_type TEXT NOT NULL,
  member_name TEXT NOT NULL,
  quota INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens (
  digest TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (
  digest TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS analyses (
  id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  created INTEGER NOT NULL,
  center_code TEXT NOT NULL,
  subject_name TEXT NOT NULL,
  birth TEXT NOT NULL,
  health TEXT NOT NULL,
  health_other TEXT NOT NULL,
  lang TEXT NOT NULL,
  version TEXT NOT NULL,
  record_file TEXT NOT NULL,
  result_json TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS analyses_by_center ON analyses(center_code, created);
)sql";

// The sign-in throttle's tracks, kept here so that every process on the file counts alike.
// Keys are e-mail digests and client addresses, never an e-mail itself.
constexpr const char* kVersion2 = R"sql(
CREATE TABLE throttle (
  key TEXT PRIMARY KEY,
  failures TEXT NOT NULL,
  blocked_until REAL NOT NULL,
  last_failure REAL NOT NULL);
)sql";

// Each analysis names the digest of its record; one account never has two analyses of the same
// record, so that a record sent again (after a reply that never arrived) is found, not charged.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE analyses ADD COLUMN record_digest TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX analyses_by_record ON analyses (account_id, record_digest) WHERE record_digest <> '';
)sql";

// Viewer addresses beyond an analysis's first, and revocations.
constexpr const char* kVersion4 = R"sql(
CREATE TABLE viewer_links (
  id TEXT PRIMARY KEY,
  analysis_id TEXT NOT NULL REFERENCES analyses(id),
  created INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX viewer_links_by_analysis ON viewer_links (analysis_id, created);
)sql";

// Each account's time zone, for the times the service shows; empty: the service machine's.
constexpr const char* kVersion5 = R"sql(
ALTER TABLE accounts ADD COLUMN time_zone TEXT NOT NULL DEFAULT '';
)sql";

// The position fixes the version number: the script at index 2 brings a database to version 3. A
// new version therefore goes at the end. Changing or moving an entry does nothing to databases
// that are already past it.
constexpr std::array<const char*, 5> kMigrations{kVersion1, kVersion2, kVersion3, kVersion4, kVersion5};

// A prepared statement that finalizes itself.
class Statement {
  public:
    // A statement that does not compile leaves stmt_ null. Nothing is reported here: run() and
    // fetch() then answer with failure, so callers check once, at the end.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary
    // may be bound and be gone before the statement runs.
    Statement& bind(int i, const std::string& text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // A plain int fits this overload and the double one equally well and would not compile, which
    // is why callers widen with std::int64_t{...}.
    Statement& bind(int i, std::int64_t value) {
        sqlite3_bind_int64(stmt_, i, value);
        return *this;
    }
    Statement& bind(int i, double value) {
        sqlite3_bind_double(stmt_, i, value);
        return *this;
    }
    // Binds the values in order, from the first parameter on.
    template <typename... Values>
    Statement& bindAll(const Values&... values) {
        // The comma fold runs left to right and raises i before each bind: with three values they
        // go to parameters 1, 2 and 3. The arguments must follow the order of the placeholders in
        // the SQL.
        int i = 0;
        (bind(++i, values), ...);
        return *this;
    }
    // False for both "no row" and "failed". Use fetch() or oneRow() where the difference matters.
    bool row() { return fetch() == Fetched::Row; }
    // For statements that return no rows: SQLITE_DONE is success, and a broken constraint or a
    // lock that stayed busy gives false. Changing zero rows is still success.
    bool run() { return ok() && sqlite3_step(stmt_) == SQLITE_DONE; }
    // The next row, the end, or a failure of the database (busy past the timeout, I/O).
    enum class Fetched { Row, Done, Failed };
    Fetched fetch() {
        if (!ok()) return Fetched::Failed;
        const int step = sqlite3_step(stmt_);
        return step == SQLITE_ROW ? Fetched::Row : step == SQLITE_DONE ? Fetched::Done : Fetched::Failed;
    }
    // The text is asked for before its length, since sqlite3_column_bytes then counts the bytes of
    // that same UTF-8 form. Using the length keeps zero bytes inside the text. A NULL column comes
    // back as an empty string.
    std::string text(int col) {
        const auto* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    double real(int col) { return sqlite3_column_double(stmt_, col); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The first row read by `read`, none, or the database's failure.
template <typename Read>
auto oneRow(Statement& s, Read read) -> Lookup<decltype(read(s))> {
    using Found = Lookup<decltype(read(s))>;
    // Steps once, so a query that could match several rows must order them itself. A failure
    // leaves the switch and becomes storeFailed(), which callers can tell from the nullopt of an
    // absent row.
    switch (s.fetch()) {
        case Statement::Fetched::Row:
            return read(s);
        case Statement::Fetched::Done:
            return std::nullopt;
        case Statement::Fetched::Failed:
            break;
    }
    return Found::storeFailed();
}

// Every row read by `read`, or the database's failure (`what` names what was read).
template <typename Read, typename Into>
Result<Into> allRows(Statement& s, Read read, Into into, const char* what) {
    // `continue` goes on to the next row, while `break` leaves just the switch and reaches the
    // failure below it. Rows gathered before a failure are discarded, so a caller gets the whole
    // list or an error, not a shortened list.
    while (true) {
        switch (s.fetch()) {
            case Statement::Fetched::Row:
                read(s, into);
                continue;
            case Statement::Fetched::Done:
                return into;
            case Statement::Fetched::Failed:
                break;
        }
        return fail(std::string(what) + " not read: the database failed", ErrorKind::Unavailable);
    }
}

// One statement that changes rows, run with these values; `what` names the change for its failure.
template <typename... Values>
Status change(sqlite3* db, const char* what, const char* sql, const Values&... values) {
    // Covers a failed prepare as well as a failed run, since run() checks for both. An UPDATE or
    // DELETE that matches nothing returns Ok, so dropping an unknown session, for example, is not
    // an error.
    Statement s(db, sql);
    if (!s.bindAll(values...).run())
        return fail(std::string(what) + ": " + sqlite3_errmsg(db), ErrorKind::Unavailable);
    return Ok{};
}

// readAccount reads these by position, so a column added, removed or moved here must change there
// too. The query must name the accounts table `a`.
constexpr const char* kAccountColumns =
    "a.id, a.email, a.pass_hash, a.center_name, a.center_code, a.center_type, a.member_name, a.quota, "
    "a.used, "
    "a.time_zone";

// Column numbers count from 0 in the order of kAccountColumns: 0 is the id, 9 the time zone.
Account readAccount(Statement& s) {
    Account a;
    a.id = s.integer(0);
    a.email = s.text(1);
    a.passHash = s.text(2);
    a.centerName = s.text(3);
    a.centerCode = s.text(4);
    a.centerType = s.text(5);
    a.memberName = s.text(6);
    a.quota = static_cast<int>(s.integer(7));
    a.used = static_cast<int>(s.integer(8));
    a.timeZone = s.text(9);
    return a;
}

// Runs the statements of the text one after another and stops at the first that fails. The earlier
// ones have then taken effect, which is why the multi-statement migrations run inside a
// transaction.
bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// `begin` is "BEGIN IMMEDIATE" for a transaction that writes: the write lock comes first, so two
// processes on one file are ordered by it instead of failing at their first write.
Transaction transactionOn(sqlite3* db, const char* begin) {
    // `begin` runs here, while the Transaction is being made, and its success is handed over as
    // the second argument. Callers test the transaction before doing any work in it.
    return Transaction([db](const char* sql) { return exec(db, sql); }, exec(db, begin));
}

// A database whose version was never set reads 0; -1 means the version could not be read.
int userVersion(sqlite3* db) {
    Statement s(db, "PRAGMA user_version");
    return s.row() ? static_cast<int>(s.integer(0)) : -1;
}

// Applies the versions the file lacks, each in its own transaction with its version number, so
// that two processes starting together apply each version once.
Status migrate(sqlite3* db) {
    // Goes through all the versions, including those already applied. A file at version 3 passes
    // rounds 1 to 3 with an empty commit, then gets versions 4 and 5 in two separate transactions.
    // A failure at 5 keeps 4.
    for (int next = 1; next <= static_cast<int>(kMigrations.size()); ++next) {
        Transaction tx = transactionOn(db, "BEGIN IMMEDIATE");
        if (!tx) return fail(std::string("cannot lock the database: ") + sqlite3_errmsg(db));
        // Read again in each round, after the write lock is held: another process may have applied
        // this version while this one waited.
        const int have = userVersion(db);
        // Refuses a database that a later program has already changed, before touching it.
        if (have > static_cast<int>(kMigrations.size()))
            return fail("the database has schema version " + std::to_string(have) +
                        ", newer than this program's " + std::to_string(kMigrations.size()));
        if (have >= next) {
            if (!tx.commit())
                return fail(std::string("cannot read the schema version: ") + sqlite3_errmsg(db));
            continue;
        }
        const std::string setVersion = "PRAGMA user_version=" + std::to_string(next);
        // user_version is part of the transaction, so the new tables and the number that records
        // them are committed together. Without that, a stop between the two would make the next
        // start run the same ALTER TABLE again and fail.
        if (!exec(db, kMigrations[static_cast<std::size_t>(next - 1)]) || !exec(db, setVersion.c_str()) ||
            !tx.commit())
            return fail("schema version " + std::to_string(next) + " not applied: " + sqlite3_errmsg(db));
    }
    return Ok{};
}

}  // namespace

// Until the last line no store owns the connection, so each failure path closes it by hand.
Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& file,
                                                       const std::filesystem::path& recordsFolder) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually gives back a handle even when opening fails, to carry the message, and
        // that handle must be closed too. The message is copied first because it belongs to the
        // handle. With no handle at all, sqlite3_close(nullptr) does nothing.
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return fail("cannot open the database " + file.string() + ": " + why);
    }
    sqlite3_busy_timeout(db, 5000);
    // FULL syncs the log at every commit: an analysis acknowledged to its client survives a
    // power cut too. NORMAL would keep it through a crash of the process only, and could lose
    // the last commits when the machine stops.
    if (!exec(db, "PRAGMA journal_mode=WAL;") || !exec(db, "PRAGMA synchronous=FULL;") ||
        !exec(db, "PRAGMA foreign_keys=ON;")) {
        std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        return fail("cannot prepare the database: " + why);
    }
    if (auto migrated = migrate(db); !migrated) {
        sqlite3_close(db);
        return fail(migrated.error());
    }
    // From here the store owns the connection and closes it in its destructor.
    return std::unique_ptr<SqliteStore>(new SqliteStore(db, recordsFolder));
}

bool SqliteStore::answers() {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT 1");
    return s.row();
}

int SqliteStore::schemaVersion() {
    std::lock_guard lock(mutex_);
    // -1 when the version could not be read.
    return userVersion(db_);
}

SqliteStore::~SqliteStore() {
    sqlite3_close(db_);
}

// The id is left to SQLite: a.id is not used. E-mails are compared without regard to the case of
// ASCII letters, so two spellings that differ in case alone are the same account.
Status SqliteStore::addAccount(const Account& a) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "INSERT INTO accounts (email, pass_hash, center_name, center_code, center_type, member_name, "
                "quota, used, time_zone) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bindAll(a.email, a.passHash, a.centerName, a.centerCode, a.centerType, a.memberName,
              std::int64_t{a.quota}, std::int64_t{a.used}, a.timeZone);
    if (!s.run()) {
        // The code describes the latest call on the connection, so it is read before anything else
        // runs there. The e-mail is the one column that can give this code, as the table has no
        // other UNIQUE constraint.
        if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE)
            return fail("account not added: an account with the e-mail " + a.email + " already exists");
        return fail(std::string("account not added: ") + sqlite3_errmsg(db_));
    }
    return Ok{};
}

Result<std::vector<Account>> SqliteStore::accounts() {
    std::lock_guard lock(mutex_);
    Statement s(db_, (std::string("SELECT ") + kAccountColumns + " FROM accounts a ORDER BY a.id").c_str());
    return allRows(
        s, [](Statement& row, std::vector<Account>& out) { out.push_back(readAccount(row)); },
        std::vector<Account>{}, "accounts");
}

// Serves queries with one parameter or two: a negative `now` means the SQL has no time to compare,
// and binding is left at the key. It takes the lock itself, so accountByEmail and accountByDigest
// do not.
Lookup<Account> SqliteStore::accountWhere(const char* sql, const std::string& key, std::int64_t now) {
    std::lock_guard lock(mutex_);
    Statement s(db_, sql);
    s.bind(1, key);
    if (now >= 0) s.bind(2, now);
    return oneRow(s, readAccount);
}

Lookup<std::string> SqliteStore::accountTimeZone(std::int64_t accountId) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT time_zone FROM accounts WHERE id = ?");
    s.bind(1, accountId);
    return oneRow(s, [](Statement& row) { return row.text(0); });
}

Lookup<Account> SqliteStore::accountByEmail(const std::string& email) {
    return accountWhere(
        (std::string("SELECT ") + kAccountColumns + " FROM accounts a WHERE a.email = ?").c_str(), email, -1);
}

// Tokens and sessions are the same kind of table: a digest naming an account until it expires.
// `table` is "tokens" or "sessions", never outside input.
Lookup<Account> SqliteStore::accountByDigest(const char* table, const std::string& digest, std::int64_t now) {
    // A digest is good while its expiry is later than `now`: one that expires at 100 still works
    // at 99 and not at 100. dropExpired uses the exact opposite, expires <= now, so it removes no
    // row that this query would still accept.
    return accountWhere((std::string("SELECT ") + kAccountColumns + " FROM " + table +
                         " t JOIN accounts a ON a.id = t.account_id WHERE t.digest = ? AND t.expires > ?")
                            .c_str(),
                        digest, now);
}

Status SqliteStore::storeDigest(const char* table, const char* failure, std::int64_t accountId,
                                const std::string& digest, std::int64_t expires) {
    std::lock_guard lock(mutex_);
    // A table name cannot be a bound parameter, so it is joined into the text; the values are
    // bound.
    const std::string sql =
        std::string("INSERT INTO ") + table + " (digest, account_id, expires) VALUES (?, ?, ?)";
    // A digest already stored, or an account id that does not exist, fails here through the
    // table's constraints. The caller gets the fixed text in `failure`, not SQLite's message.
    if (!change(db_, failure, sql.c_str(), digest, accountId, expires)) return fail(failure);
    return Ok{};
}

Lookup<Account> SqliteStore::accountByToken(const std::string& digest, std::int64_t now) {
    return accountByDigest("tokens", digest, now);
}

Lookup<Account> SqliteStore::accountBySession(const std::string& digest, std::int64_t now) {
    return accountByDigest("sessions", digest, now);
}

Status SqliteStore::storeToken(std::int64_t accountId, const std::string& digest, std::int64_t expires) {
    return storeDigest("tokens", "token not stored", accountId, digest, expires);
}

Status SqliteStore::storeSession(std::int64_t accountId, const std::string& digest, std::int64_t expires) {
    return storeDigest("sessions", "session not stored", accountId, digest, expires);
}

Status SqliteStore::dropSession(const std::string& digest) {
    std::lock_guard lock(mutex_);
    return change(db_, "session not dropped", "DELETE FROM sessions WHERE digest = ?", digest);
}

// Two independent deletes without a transaction around them. If the second fails, the expired
// tokens are gone already; calling again is harmless.
Status SqliteStore::dropExpired(std::int64_t now) {
    std::lock_guard lock(mutex_);
    if (auto done = change(db_, "expired tokens not dropped", "DELETE FROM tokens WHERE expires <= ?", now);
        !done)
        return done;
    return change(db_, "expired sessions not dropped", "DELETE FROM sessions WHERE expires <= ?", now);
}

CommitRefusal SqliteStore::commitAnalysis(const std::string& oldDigest, const std::string& newDigest,
                                          std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                                          const UploadedRecord& record, Account& account) {
    // Written and synced outside the lock: other requests go on meanwhile.
    const std::filesystem::path recordPath = records_ / row.recordFile;
    // The file comes before the row: commitRow is reached once the write has succeeded, so a row
    // is not committed for a file that failed to be written.
    if (!records::writeNewFileAtomically(recordPath, record.file)) return CommitRefusal::StoreFailed;
    CommitRefusal refusal = commitRow(oldDigest, newDigest, newExpires, now, row, account);
    if (refusal != CommitRefusal::None) {
        std::error_code ec;
        std::filesystem::remove(recordPath, ec);
    }
    return refusal;
}

Lookup<std::string> SqliteStore::record(const std::string& analysisId) {
    // analysis() takes the lock and gives it back, so the file is read below without holding up
    // other requests.
    auto row = analysis(analysisId);
    if (row.failed()) return Lookup<std::string>::storeFailed();
    if (!row) return std::nullopt;
    // The row names its file: a file that cannot be read is the store's failure, not an absence.
    auto content = records::readWholeFile(records_ / row->recordFile, records::kRecordFileLimit);
    if (!content) return Lookup<std::string>::storeFailed();
    return std::move(content.value());
}

// Check, insert, token swap and count share one transaction. Because the write lock is taken
// before the token is read, two requests with the same token are ordered: once the first has
// committed, the second finds the token gone. Refusals are decided in this order: token, quota,
// duplicate record.
CommitRefusal SqliteStore::commitRow(const std::string& oldDigest, const std::string& newDigest,
                                     std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                                     Account& account) {
    std::lock_guard lock(mutex_);
    Transaction tx = transactionOn(db_, "BEGIN IMMEDIATE");
    if (!tx) return CommitRefusal::StoreFailed;
    Lookup<Account> found;
    {
        // The inner block finalizes this read before the writes and the commit begin.
        Statement s(
            db_,
            (std::string("SELECT ") + kAccountColumns +
             " FROM tokens t JOIN accounts a ON a.id = t.account_id WHERE t.digest = ? AND t.expires > ?")
                .c_str());
        s.bindAll(oldDigest, now);
        found = oneRow(s, readAccount);
    }
    if (found.failed()) return CommitRefusal::StoreFailed;
    if (!found) return CommitRefusal::TokenGone;
    if (found->remaining() <= 0) return CommitRefusal::QuotaUsed;
    Statement drop(db_, "DELETE FROM tokens WHERE digest = ?");
    Statement add(db_, "INSERT INTO tokens (digest, account_id, expires) VALUES (?, ?, ?)");
    Statement count(db_, "UPDATE accounts SET used = used + 1 WHERE id = ?");
    Statement insert(
        db_,
        "INSERT INTO analyses (id, account_id, created, center_code, subject_name, birth, health, "
        "health_other, lang, version, record_file, result_json, record_digest) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The account id and center code come from the account behind the token, not from `row`, so an
    // analysis is always stored under the account that is charged for it.
    insert.bindAll(row.id, found->id, row.created, found->centerCode, row.subjectName, row.birth, row.health,
                   row.healthOther, row.lang, row.version, row.recordFile, row.resultJson, row.recordDigest);
    // The insert is the first write, so a record already analysed is refused before the token or
    // the count is touched.
    if (!insert.run()) {
        // The unique index on account and record digest gives this code. A clash on the analysis
        // id is a primary key error with a code of its own, and so counts as StoreFailed.
        const bool duplicate = sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE;
        return duplicate ? CommitRefusal::Duplicate : CommitRefusal::StoreFailed;
    }
    // The operators stop at the first failure, so the order holds: old token out, new token in,
    // use counted.
    if (!drop.bindAll(oldDigest).run() || !add.bindAll(newDigest, found->id, newExpires).run() ||
        !count.bindAll(found->id).run())
        return CommitRefusal::StoreFailed;
    if (!tx.commit()) {
        // Whether a failed COMMIT left the transaction behind depends on the failure: after the
        // rollback, the row says which way it went.
        tx.rollback();
        // The insert above succeeded, so this id was not in the table before. Finding it now
        // proves that this very commit went through, and the method goes on as after a normal
        // success. No row means nothing was kept; a failed read leaves the outcome open.
        Statement s(db_, "SELECT 1 FROM analyses WHERE id = ?");
        s.bind(1, row.id);
        switch (s.fetch()) {
            case Statement::Fetched::Row:
                break;
            case Statement::Fetched::Done:
                return CommitRefusal::StoreFailed;
            case Statement::Fetched::Failed:
                return CommitRefusal::Unknown;
        }
    }
    // `account` is written on success alone. `found` was read before the UPDATE, so the use just
    // counted is added by hand: 4 read, 5 returned.
    account = *found;
    account.used += 1;
    return CommitRefusal::None;
}

namespace {
// analysisWhere reads these by position, from 0 for id to 12 for record_digest, so the two must
// change together.
constexpr const char* kAnalysisColumns =
    "id, account_id, created, center_code, subject_name, birth, health, health_other, lang, version, "
    "record_file, result_json, record_digest";
}  // namespace

// `condition` becomes part of the SQL, so it must be fixed text, as both callers pass. With key2
// given, the number is bound first and the text second: the condition has to name the integer
// column before the text column, whatever the order of the arguments.
Lookup<AnalysisRow> SqliteStore::analysisWhere(const std::string& condition, const std::string& key1,
                                               std::optional<std::int64_t> key2) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                (std::string("SELECT ") + kAnalysisColumns + " FROM analyses WHERE " + condition).c_str());
    if (key2)
        s.bindAll(*key2, key1);
    else
        s.bindAll(key1);
    return oneRow(s, [](Statement& row) {
        AnalysisRow r;
        r.id = row.text(0);
        r.accountId = row.integer(1);
        r.created = row.integer(2);
        r.centerCode = row.text(3);
        r.subjectName = row.text(4);
        r.birth = row.text(5);
        r.health = row.text(6);
        r.healthOther = row.text(7);
        r.lang = row.text(8);
        r.version = row.text(9);
        r.recordFile = row.text(10);
        r.resultJson = row.text(11);
        r.recordDigest = row.text(12);
        return r;
    });
}

Lookup<AnalysisRow> SqliteStore::analysis(const std::string& id) {
    return analysisWhere("id = ?", id, std::nullopt);
}

Lookup<AnalysisRow> SqliteStore::analysisOfRecord(std::int64_t accountId, const std::string& recordDigest) {
    // An empty digest names no record, so the answer is "none" without asking the database.
    if (recordDigest.empty()) return std::nullopt;
    return analysisWhere("account_id = ? AND record_digest = ?", recordDigest, accountId);
}

// An analysis's first address is the analysis id itself and has no row in viewer_links until it is
// revoked. The second half of the query makes up that missing link, unrevoked, from the analysis.
// NOT EXISTS switches it off once a real row is there; otherwise a revoked first address could
// come back as valid. The one bound value fills every ?1.
Lookup<ViewerLink> SqliteStore::viewerLink(const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "SELECT l.id, l.analysis_id, l.created, l.revoked FROM viewer_links l WHERE l.id = ?1 "
                "UNION ALL SELECT a.id, a.id, a.created, 0 FROM analyses a WHERE a.id = ?1 "
                "AND NOT EXISTS (SELECT 1 FROM viewer_links WHERE id = ?1)");
    s.bindAll(id);
    return oneRow(s, [](Statement& row) {
        ViewerLink l;
        l.id = row.text(0);
        l.analysisId = row.text(1);
        l.created = row.integer(2);
        l.revoked = row.integer(3) != 0;
        return l;
    });
}

// With foreign keys on, a link to an analysis that does not exist is refused.
Status SqliteStore::addViewerLink(const ViewerLink& link) {
    std::lock_guard lock(mutex_);
    return change(db_, "viewer address not stored",
                  "INSERT INTO viewer_links (id, analysis_id, created, revoked) VALUES (?, ?, ?, ?)", link.id,
                  link.analysisId, link.created, std::int64_t{link.revoked ? 1 : 0});
}

// Covers the links that exist at this moment; one added later starts with its own flag. The
// transaction keeps the addresses from being revoked in part. An unknown analysis id changes
// nothing and returns Ok.
Status SqliteStore::revokeViewerLinks(const std::string& analysisId) {
    std::lock_guard lock(mutex_);
    Transaction tx = transactionOn(db_, "BEGIN IMMEDIATE");
    if (!tx) return fail(std::string("not revoked: ") + sqlite3_errmsg(db_));
    if (auto marked = change(db_, "not revoked", "UPDATE viewer_links SET revoked = 1 WHERE analysis_id = ?",
                             analysisId);
        !marked)
        return marked;
    // The first address has a row from now on, revoked.
    if (auto first =
            change(db_, "not revoked",
                   "INSERT INTO viewer_links (id, analysis_id, created, revoked) SELECT id, id, "
                   "created, 1 FROM analyses WHERE id = ? ON CONFLICT (id) DO UPDATE SET revoked = 1",
                   analysisId);
        !first)
        return first;
    if (!tx.commit()) return fail(std::string("not revoked: ") + sqlite3_errmsg(db_));
    return Ok{};
}

// Finds the newest unrevoked address of each analysis, with one query per id. An id with no such
// address is left out of the map, so callers must expect gaps. If one query fails, the whole
// result is an error.
Result<std::map<std::string, ViewerLink>> SqliteStore::newestViewerLinks(
    const std::vector<std::string>& analysisIds) {
    std::map<std::string, ViewerLink> out;
    std::lock_guard lock(mutex_);
    for (const std::string& id : analysisIds) {
        // `own` is 1 for a stored link and 0 for the first address made up from the analysis. It
        // settles ties: with both created at 100, the stored link wins. The outer WHERE drops
        // revoked rows before the newest is chosen, so an older valid link is still found behind a
        // revoked newer one.
        Statement s(db_,
                    "SELECT id, analysis_id, created, revoked FROM (SELECT l.id, l.analysis_id, l.created, "
                    "l.revoked, 1 AS own FROM viewer_links l WHERE l.analysis_id = ?1 UNION ALL SELECT a.id, "
                    "a.id, a.created, 0, 0 FROM analyses a WHERE a.id = ?1 AND NOT EXISTS (SELECT 1 FROM "
                    "viewer_links WHERE id = ?1)) WHERE revoked = 0 ORDER BY created DESC, own DESC LIMIT 1");
        s.bindAll(id);
        auto newest = oneRow(s, [](Statement& row) {
            ViewerLink l;
            l.id = row.text(0);
            l.analysisId = row.text(1);
            l.created = row.integer(2);
            return l;
        });
        if (newest.failed())
            return fail("viewer addresses not read: the database failed", ErrorKind::Unavailable);
        if (newest) out[id] = *newest;
    }
    return out;
}

// Fills five fields of each row; the others, such as resultJson and recordFile, are not read.
// rowid breaks ties between equal `created` values, putting the later insert first. To SQLite a
// negative limit means no limit.
Result<std::vector<AnalysisRow>> SqliteStore::analysesOfCenter(const std::string& centerCode, int limit) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "SELECT id, created, subject_name, birth FROM analyses WHERE center_code = ? "
                "ORDER BY created DESC, rowid DESC LIMIT ?");
    s.bindAll(centerCode, std::int64_t{limit});
    return allRows(
        s,
        [&centerCode](Statement& row, std::vector<AnalysisRow>& out) {
            AnalysisRow r;
            r.id = row.text(0);
            r.created = row.integer(1);
            r.subjectName = row.text(2);
            r.birth = row.text(3);
            r.centerCode = centerCode;
            out.push_back(std::move(r));
        },
        std::vector<AnalysisRow>{}, "analyses");
}

int SqliteStore::analysisCount() {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT COUNT(*) FROM analyses");
    // -1 tells a failed count from an empty table, which gives 0.
    return s.row() ? static_cast<int>(s.integer(0)) : -1;
}

Result<std::set<std::string>> SqliteStore::recordFiles() {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT record_file FROM analyses");
    return allRows(
        s, [](Statement& row, std::set<std::string>& out) { out.insert(row.text(0)); },
        std::set<std::string>{}, "record file names");
}

// Reads a track, lets the callback alter it and writes it back, all under the write lock, so that
// counts from two processes are not lost. The callback runs with mutex_ held and the transaction
// open: it should be quick and must not call this store. Its name hides the helper change() here,
// so the write uses a Statement directly.
Status SqliteStore::changeThrottle(const std::string& key,
                                   const std::function<void(ThrottleTrack&)>& change) {
    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock before the read: another process's change waits for it.
    Transaction tx = transactionOn(db_, "BEGIN IMMEDIATE");
    if (!tx) return fail(std::string("throttle not counted: ") + sqlite3_errmsg(db_));
    ThrottleTrack track;
    {
        Statement s(db_, "SELECT failures, blocked_until FROM throttle WHERE key = ?");
        s.bindAll(key);
        auto found = oneRow(s, [](Statement& row) {
            ThrottleTrack t;
            t.failures = failuresOf(row.text(0));
            t.blockedUntil = row.real(1);
            return t;
        });
        // A track that cannot be read is not written over with a fresh one.
        if (found.failed()) return fail(std::string("throttle not counted: ") + sqlite3_errmsg(db_));
        // A key without a row keeps the fresh track from above, and the upsert below then creates
        // its row.
        if (found) track = std::move(*found);
    }
    change(track);
    Statement put(db_,
                  "INSERT INTO throttle (key, failures, blocked_until, last_failure) VALUES (?, ?, ?, ?) "
                  "ON CONFLICT (key) DO UPDATE SET failures = excluded.failures, "
                  "blocked_until = excluded.blocked_until, last_failure = excluded.last_failure");
    // last_failure repeats the final element of the failures list so that forgetThrottle can
    // compare it in SQL. The callback must therefore keep the latest failure at the end. An empty
    // list is stored as 0.
    put.bindAll(key, failuresText(track.failures), track.blockedUntil,
                track.failures.empty() ? 0.0 : track.failures.back());
    if (!put.run() || !tx.commit()) return fail(std::string("throttle not counted: ") + sqlite3_errmsg(db_));
    return Ok{};
}

// The later of the two blocks counts: 50 and 80 give 80. An aggregate gives one row even when
// neither key is stored, and coalesce turns its NULL into 0. A missing value can thus only mean
// that the database failed.
Result<double> SqliteStore::throttledUntil(const std::string& key1, const std::string& key2) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT coalesce(max(blocked_until), 0) FROM throttle WHERE key IN (?, ?)");
    s.bindAll(key1, key2);
    auto until = oneRow(s, [](Statement& row) { return row.real(0); });
    if (!until) return fail("throttle not read: the database failed", ErrorKind::Unavailable);
    return *until;
}

Status SqliteStore::dropThrottle(const std::string& key) {
    std::lock_guard lock(mutex_);
    return change(db_, "throttle not cleared", "DELETE FROM throttle WHERE key = ?", key);
}

// Both conditions must hold, so a running block or a recent failure keeps its track. With now 1000
// and oldest 400, a track blocked until 900 whose last failure was at 300 goes; with the last
// failure at 500, or a block until 1100, it stays.
Status SqliteStore::forgetThrottle(double now, double oldest) {
    std::lock_guard lock(mutex_);
    return change(db_, "old throttle tracks not dropped",
                  "DELETE FROM throttle WHERE blocked_until <= ? AND last_failure < ?", now, oldest);
}

}  // namespace kzc::server
