#include "server/store/postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/base/debug_log.h"
#include "server/store/postgres_connect.h"
#include "server/store/postgres_pipeline.h"
#include "server/store/record_packing.h"
#include "server/store/throttle_text.h"
#include "server/store/transaction.h"

namespace kzc::server {
namespace {

// The schema's versions, in order; schema_versions records each one applied.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE accounts (
  id BIGSERIAL PRIMARY KEY,
  email TEXT NOT NULL,
  pass_hash TEXT NOT NULL,
  center_name TEXT NOT NULL,
  center_code TEXT NOT NULL,
  center_type TEXT NOT NULL,
  member_name TEXT NOT NULL,
  quota INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX accounts_by_email ON accounts (lower(email));
CREATE TABLE tokens (
  digest TEXT PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id),
  expires BIGINT NOT NULL);
CREATE TABLE sessions (
  digest TEXT PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id),
  expires BIGINT NOT NULL);
CREATE TABLE analyses (
  seq BIGSERIAL UNIQUE,
  id TEXT PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id),
  created BIGINT NOT NULL,
  center_code TEXT NOT NULL,
  subject_name TEXT NOT NULL,
  birth TEXT NOT NULL,
  health TEXT NOT NULL,
  health_other TEXT NOT NULL,
  lang TEXT NOT NULL,
  version TEXT NOT NULL,
  record_file TEXT NOT NULL,
  result_json TEXT NOT NULL);
CREATE INDEX analyses_by_center ON analyses (center_code, created);
CREATE TABLE records (
  analysis_id TEXT PRIMARY KEY REFERENCES analyses(id),
  content BYTEA NOT NULL);
)sql";

// Records are Base64 text of enciphered bytes, which does not compress: kept out of line without
// the compression that would cost each upload tens of milliseconds for nothing.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE records ALTER COLUMN content SET STORAGE EXTERNAL;
)sql";

// The sign-in throttle's tracks, shared by every instance. Keys are e-mail digests and client
// addresses, never an e-mail itself.
constexpr const char* kVersion3 = R"sql(
CREATE TABLE throttle (
  key TEXT PRIMARY KEY,
  failures TEXT NOT NULL,
  blocked_until DOUBLE PRECISION NOT NULL,
  last_failure DOUBLE PRECISION NOT NULL);
)sql";

// Records spread over 16 tables by a hash of their analysis id: uploads committing at the same
// time write mostly to different tables, so they do not queue for one table's extension lock
// (each 3.6 MB record adds some 450 pages to its table's out-of-line storage).
constexpr const char* kVersion4 = R"sql(
ALTER TABLE records RENAME TO records_unspread;
ALTER INDEX records_pkey RENAME TO records_unspread_pkey;
CREATE TABLE records (
  analysis_id TEXT PRIMARY KEY REFERENCES analyses(id),
  content BYTEA NOT NULL) PARTITION BY HASH (analysis_id);
CREATE TABLE records_0 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 0);
CREATE TABLE records_1 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 1);
CREATE TABLE records_2 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 2);
CREATE TABLE records_3 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 3);
CREATE TABLE records_4 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 4);
CREATE TABLE records_5 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 5);
CREATE TABLE records_6 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 6);
CREATE TABLE records_7 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 7);
CREATE TABLE records_8 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 8);
CREATE TABLE records_9 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 9);
CREATE TABLE records_10 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 10);
CREATE TABLE records_11 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 11);
CREATE TABLE records_12 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 12);
CREATE TABLE records_13 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 13);
CREATE TABLE records_14 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 14);
CREATE TABLE records_15 PARTITION OF records FOR VALUES WITH (MODULUS 16, REMAINDER 15);
ALTER TABLE records ALTER COLUMN content SET STORAGE EXTERNAL;
INSERT INTO records (analysis_id, content) SELECT analysis_id, content FROM records_unspread;
DROP TABLE records_unspread;
)sql";

// A record whose file is one line of standard Base64, as every enciphered record is, is kept as
// the bytes that text stands for, a quarter fewer to write and log; `packed` marks those rows,
// whose file is their Base64 again, character for character. Older rows stay as they are.
constexpr const char* kVersion5 = R"sql(
ALTER TABLE records ADD COLUMN packed BOOLEAN NOT NULL DEFAULT false;
)sql";

// Each analysis names the digest of its record; one account never has two analyses of the same
// record, so that a record sent again (after a reply that never arrived) is found, not charged.
constexpr const char* kVersion6 = R"sql(
ALTER TABLE analyses ADD COLUMN record_digest TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX analyses_by_record ON analyses (account_id, record_digest) WHERE record_digest <> '';
)sql";

// Viewer addresses beyond an analysis's first, and revocations.
constexpr const char* kVersion7 = R"sql(
CREATE TABLE viewer_links (
  id TEXT PRIMARY KEY,
  analysis_id TEXT NOT NULL REFERENCES analyses(id),
  created BIGINT NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX viewer_links_by_analysis ON viewer_links (analysis_id, created);
)sql";

// Each account's time zone, for the times the service shows; empty: the service machine's.
constexpr const char* kVersion8 = R"sql(
ALTER TABLE accounts ADD COLUMN time_zone TEXT NOT NULL DEFAULT '';
)sql";

// An upload's use, counted under the locks that order the uploads of one account, in one
// statement so that the whole commit goes to the server at once: the old token's row is locked
// (a second upload with it waits, then finds it gone), the account's row is counted only while a
// use is left (an upload with another token of the account waits for this one and sees its
// count). The account's row is updated, which takes it FOR NO KEY UPDATE: the key share that the
// analysis row's reference holds on it does not block that, so two uploads of one account queue
// and do not deadlock. KZ001: the token is gone; KZ002: no use is left.
constexpr const char* kVersion9 = R"sql(
CREATE FUNCTION spend_token(old_digest TEXT, valid_after BIGINT, new_digest TEXT, new_expires BIGINT)
  RETURNS SETOF accounts LANGUAGE plpgsql AS $$
DECLARE
  spender BIGINT;
BEGIN
  SELECT t.account_id INTO spender FROM tokens t
    WHERE t.digest = old_digest AND t.expires > valid_after FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'the token is gone' USING ERRCODE = 'KZ001';
  END IF;
  UPDATE accounts SET used = used + 1 WHERE id = spender AND used < quota;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'no use is left' USING ERRCODE = 'KZ002';
  END IF;
  DELETE FROM tokens WHERE digest = old_digest;
  INSERT INTO tokens (digest, account_id, expires) VALUES (new_digest, spender, new_expires);
  RETURN QUERY SELECT * FROM accounts WHERE id = spender;
END
$$;
)sql";

constexpr std::array<const char*, 9> kMigrations{kVersion1, kVersion2, kVersion3, kVersion4, kVersion5,
                                                 kVersion6, kVersion7, kVersion8, kVersion9};

// Any number taken by the service alone, for the lock that orders migrations across processes.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(4221977)";

// A query with text parameters; `bytes`, when given, is one more parameter after them, sent as
// raw bytes straight from where they lie (a record is not copied on the way). `binaryResult`
// asks for the columns as raw bytes.
ResultPtr query(PGconn* c, const char* sql, const std::vector<std::string>& params = {},
                std::optional<std::string_view> bytes = std::nullopt, bool binaryResult = false) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : params) {
        values.push_back(p.c_str());
        lengths.push_back(static_cast<int>(p.size()));
        formats.push_back(0);
    }
    if (bytes) {
        values.push_back(bytes->data());
        lengths.push_back(static_cast<int>(bytes->size()));
        formats.push_back(1);
    }
    return ResultPtr(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(),
                                  lengths.data(), formats.data(), binaryResult ? 1 : 0),
                     &PQclear);
}

bool ok(const ResultPtr& r) {
    const auto status = PQresultStatus(r.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

bool exec(PGconn* c, const char* sql) {
    return ok(ResultPtr(PQexec(c, sql), &PQclear));
}

// A pooled connection whose server went away since its last use (a restart) fails its next
// statement. The first statement of a use, outside any transaction, may then be sent once more
// on a new session; later ones may not, since what the old session did is unknown.
// A session the server cut off (a restart's crash or admin shutdown, SQLSTATE 57P01-57P03) or that
// broke without a word from the server (no SQLSTATE) counts as gone, whatever PQstatus says yet.
bool sessionGone(PGconn* c, const ResultPtr& r) {
    if (PQstatus(c) == CONNECTION_BAD) return true;
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    if (!state) return true;
    const std::string_view s(state);
    return s.rfind("57P", 0) == 0 || s.rfind("08", 0) == 0;
}

ResultPtr firstQuery(PGconn* c, const char* sql, const std::vector<std::string>& params = {}) {
    auto r = query(c, sql, params);
    if (ok(r) || !sessionGone(c, r)) return r;
    PQreset(c);
    if (PQstatus(c) != CONNECTION_OK) return r;
    return query(c, sql, params);
}

bool isUniqueViolation(const ResultPtr& r) {
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state && std::string_view(state) == "23505";
}

std::string_view view(const ResultPtr& r, int row, int col) {
    return {PQgetvalue(r.get(), row, col), static_cast<std::size_t>(PQgetlength(r.get(), row, col))};
}

std::string text(const ResultPtr& r, int row, int col) {
    return std::string(view(r, row, col));
}

std::int64_t integer(const ResultPtr& r, int row, int col) {
    return std::stoll(text(r, row, col));
}

double real(const ResultPtr& r, int row, int col) {
    return std::stod(text(r, row, col));
}

// Exact enough for times in seconds: the text round-trips the double.
std::string realText(double value) {
    char word[64];
    std::snprintf(word, sizeof word, "%.17g", value);
    return word;
}

constexpr const char* kAccountColumns =
    "a.id, a.email, a.pass_hash, a.center_name, a.center_code, a.center_type, a.member_name, a.quota, "
    "a.used, "
    "a.time_zone";

Account readAccount(const ResultPtr& r, int row) {
    Account a;
    a.id = integer(r, row, 0);
    a.email = text(r, row, 1);
    a.passHash = text(r, row, 2);
    a.centerName = text(r, row, 3);
    a.centerCode = text(r, row, 4);
    a.centerType = text(r, row, 5);
    a.memberName = text(r, row, 6);
    a.quota = static_cast<int>(integer(r, row, 7));
    a.used = static_cast<int>(integer(r, row, 8));
    a.timeZone = text(r, row, 9);
    return a;
}

std::string errorOf(PGconn* c) {
    std::string why = PQerrorMessage(c);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return why;
}

void quiet(void*, const char*) {}

// A connection whose server notices ("relation already exists, skipping") stay off stderr.
PGconn* connect(const PostgresAddress& address) {
    PGconn* c = connectPostgres(address);
    if (PQstatus(c) == CONNECTION_OK) PQsetNoticeProcessor(c, &quiet, nullptr);
    return c;
}

// A transaction on `c`; `begin` is the answer to the BEGIN the caller sent (with firstQuery when
// it is the first statement of a use).
Transaction transactionOn(PGconn* c, ResultPtr begin) {
    const bool begun = ok(begin);
    return Transaction([c](const char* sql) { return exec(c, sql); }, begun);
}

Status migrate(PGconn* c) {
    for (int next = 1; next <= static_cast<int>(kMigrations.size()); ++next) {
        Transaction tx = transactionOn(c, query(c, "BEGIN"));
        if (!tx || !exec(c, kMigrationLock) ||
            !exec(c,
                  "CREATE TABLE IF NOT EXISTS schema_versions (version INTEGER PRIMARY KEY, applied BIGINT "
                  "NOT NULL)"))
            return fail("cannot prepare the schema: " + errorOf(c));
        auto have = query(c, "SELECT coalesce(max(version), 0) FROM schema_versions");
        if (!ok(have)) return fail("cannot read the schema version: " + errorOf(c));
        const auto version = static_cast<int>(integer(have, 0, 0));
        if (version > static_cast<int>(kMigrations.size()))
            return fail("the database has schema version " + std::to_string(version) +
                        ", newer than this program's " + std::to_string(kMigrations.size()));
        if (version >= next) {
            if (!tx.commit()) return fail("cannot read the schema version: " + errorOf(c));
            continue;
        }
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        if (!exec(c, kMigrations[static_cast<std::size_t>(next - 1)]) ||
            !ok(query(c, "INSERT INTO schema_versions (version, applied) VALUES ($1, $2)",
                      {std::to_string(next), std::to_string(now)})) ||
            !tx.commit())
            return fail("schema version " + std::to_string(next) + " not applied: " + errorOf(c));
    }
    return Ok{};
}

}  // namespace

class PostgresStore::Lease {
  public:
    explicit Lease(PostgresStore& store) : store_(store), c_(store.take()) {}
    ~Lease() {
        if (c_) store_.giveBack(c_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return c_; }
    explicit operator bool() const { return c_ != nullptr; }

  private:
    PostgresStore& store_;
    PGconn* c_;
};

Result<std::unique_ptr<PostgresStore>> PostgresStore::open(const PostgresAddress& address, int poolSize) {
    std::unique_ptr<PostgresStore> store(new PostgresStore(address));
    store->poolSize_ = poolSize < 1 ? 1 : poolSize;
    PGconn* c = connect(address);
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string why = postgresError(c, address);
        PQfinish(c);
        return fail("cannot reach the database: " + why);
    }
    if (auto migrated = migrate(c); !migrated) {
        PQfinish(c);
        return fail(migrated.error());
    }
    store->idle_.push_back(c);
    store->open_ = 1;
    return store;
}

PostgresStore::~PostgresStore() {
    for (PGconn* c : idle_) PQfinish(c);
}

PGconn* PostgresStore::take() {
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || open_ < poolSize_; });
        if (!idle_.empty()) {
            PGconn* c = idle_.back();
            idle_.pop_back();
            return c;
        }
        ++open_;
    }
    PGconn* c = connect(address_);
    if (PQstatus(c) == CONNECTION_OK) return c;
    kzc::Debug::log("database connection failed: " + postgresError(c, address_));
    PQfinish(c);
    std::lock_guard lock(mutex_);
    --open_;
    freed_.notify_one();
    return nullptr;
}

void PostgresStore::giveBack(PGconn* c) {
    // A connection that broke, or was left inside a transaction or a pipeline, is not reused.
    const bool reusable = PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE &&
                          PQpipelineStatus(c) == PQ_PIPELINE_OFF;
    if (!reusable) PQfinish(c);
    std::lock_guard lock(mutex_);
    if (reusable) {
        idle_.push_back(c);
    } else {
        --open_;
        preparedOn_.erase(c);
    }
    freed_.notify_one();
}

bool PostgresStore::commitPrepared(const PGconn* c) {
    std::lock_guard lock(mutex_);
    auto it = preparedOn_.find(c);
    return it != preparedOn_.end() && it->second == PQbackendPID(c);
}

void PostgresStore::rememberPrepared(const PGconn* c, bool prepared) {
    std::lock_guard lock(mutex_);
    if (prepared)
        preparedOn_[c] = PQbackendPID(c);
    else
        preparedOn_.erase(c);
}

bool PostgresStore::answers() {
    Lease c(*this);
    return c && ok(query(c.get(), "SELECT 1"));
}

int PostgresStore::schemaVersion() {
    Lease c(*this);
    if (!c) return -1;
    auto r = query(c.get(), "SELECT coalesce(max(version), 0) FROM schema_versions");
    return ok(r) ? static_cast<int>(integer(r, 0, 0)) : -1;
}

Status PostgresStore::addAccount(const Account& a) {
    Lease c(*this);
    if (!c) return fail("account not added: the database does not answer");
    auto r =
        query(c.get(),
              "INSERT INTO accounts (email, pass_hash, center_name, center_code, center_type, member_name, "
              "quota, used, time_zone) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
              {a.email, a.passHash, a.centerName, a.centerCode, a.centerType, a.memberName,
               std::to_string(a.quota), std::to_string(a.used), a.timeZone});
    if (!ok(r)) {
        // 23505: the unique index on the e-mail refused it.
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        if (state && std::string_view(state) == "23505")
            return fail("account not added: an account with the e-mail " + a.email + " already exists");
        return fail("account not added: " + errorOf(c.get()));
    }
    return Ok{};
}

Result<std::vector<Account>> PostgresStore::accounts() {
    Lease c(*this);
    if (!c) return fail("accounts not read: the database does not answer", ErrorKind::Unavailable);
    auto r = firstQuery(
        c.get(), (std::string("SELECT ") + kAccountColumns + " FROM accounts a ORDER BY a.id").c_str());
    if (!ok(r)) return fail("accounts not read: " + errorOf(c.get()), ErrorKind::Unavailable);
    std::vector<Account> out;
    out.reserve(static_cast<std::size_t>(PQntuples(r.get())));
    for (int i = 0; i < PQntuples(r.get()); ++i) out.push_back(readAccount(r, i));
    return out;
}

namespace {
Lookup<Account> oneAccount(const ResultPtr& r) {
    if (!ok(r)) return Lookup<Account>::storeFailed();
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return readAccount(r, 0);
}
}  // namespace

Lookup<std::string> PostgresStore::accountTimeZone(std::int64_t accountId) {
    Lease c(*this);
    if (!c) return Lookup<std::string>::storeFailed();
    const ResultPtr r =
        firstQuery(c.get(), "SELECT time_zone FROM accounts WHERE id = $1", {std::to_string(accountId)});
    if (!ok(r)) return Lookup<std::string>::storeFailed();
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return text(r, 0, 0);
}

Lookup<Account> PostgresStore::accountByEmail(const std::string& email) {
    Lease c(*this);
    if (!c) return Lookup<Account>::storeFailed();
    return oneAccount(firstQuery(
        c.get(),
        (std::string("SELECT ") + kAccountColumns + " FROM accounts a WHERE lower(a.email) = lower($1)")
            .c_str(),
        {email}));
}

// Tokens and sessions are the same kind of table: a digest naming an account until it expires.
Lookup<Account> PostgresStore::accountByDigest(const char* table, const std::string& digest,
                                               std::int64_t now) {
    Lease c(*this);
    if (!c) return Lookup<Account>::storeFailed();
    return oneAccount(
        firstQuery(c.get(),
                   (std::string("SELECT ") + kAccountColumns + " FROM " + table +
                    " t JOIN accounts a ON a.id = t.account_id WHERE t.digest = $1 AND t.expires > $2")
                       .c_str(),
                   {digest, std::to_string(now)}));
}

Status PostgresStore::storeDigest(const char* table, const char* failure, std::int64_t accountId,
                                  const std::string& digest, std::int64_t expires) {
    Lease c(*this);
    if (!c || !ok(firstQuery(
                  c.get(),
                  (std::string("INSERT INTO ") + table + " (digest, account_id, expires) VALUES ($1, $2, $3)")
                      .c_str(),
                  {digest, std::to_string(accountId), std::to_string(expires)})))
        return fail(failure);
    return Ok{};
}

Lookup<Account> PostgresStore::accountByToken(const std::string& digest, std::int64_t now) {
    return accountByDigest("tokens", digest, now);
}

Lookup<Account> PostgresStore::accountBySession(const std::string& digest, std::int64_t now) {
    return accountByDigest("sessions", digest, now);
}

Status PostgresStore::storeToken(std::int64_t accountId, const std::string& digest, std::int64_t expires) {
    return storeDigest("tokens", "token not stored", accountId, digest, expires);
}

Status PostgresStore::storeSession(std::int64_t accountId, const std::string& digest, std::int64_t expires) {
    return storeDigest("sessions", "session not stored", accountId, digest, expires);
}

Status PostgresStore::dropSession(const std::string& digest) {
    Lease c(*this);
    if (!c) return fail("session not dropped: the database does not answer", ErrorKind::Unavailable);
    if (!ok(firstQuery(c.get(), "DELETE FROM sessions WHERE digest = $1", {digest})))
        return fail("session not dropped: " + errorOf(c.get()), ErrorKind::Unavailable);
    return Ok{};
}

Status PostgresStore::dropExpired(std::int64_t now) {
    Lease c(*this);
    if (!c) return fail("expired tokens not dropped: the database does not answer", ErrorKind::Unavailable);
    if (!ok(firstQuery(c.get(), "DELETE FROM tokens WHERE expires <= $1", {std::to_string(now)})))
        return fail("expired tokens not dropped: " + errorOf(c.get()), ErrorKind::Unavailable);
    if (!ok(query(c.get(), "DELETE FROM sessions WHERE expires <= $1", {std::to_string(now)})))
        return fail("expired sessions not dropped: " + errorOf(c.get()), ErrorKind::Unavailable);
    return Ok{};
}

namespace {

// A pooled connection whose server ended its session since its last use (a restart) has heard
// so: the server's last message or the end of the stream waits to be read. Such a connection is
// renewed before a commit, which is never sent twice.
bool endedWhileIdle(PGconn* c) {
    pollfd p{PQsocket(c), POLLIN, 0};
    return PQstatus(c) != CONNECTION_OK || ::poll(&p, 1, 0) != 0;
}

constexpr const char* kInsertAnalysis = "kzc_insert_analysis";
constexpr const char* kInsertRecord = "kzc_insert_record";
constexpr const char* kSpendToken = "kzc_spend_token";

// The account's columns after the use is counted.
const std::string& spendTokenSql() {
    static const std::string sql =
        std::string("SELECT ") + kAccountColumns + " FROM spend_token($1, $2, $3, $4) a";
    return sql;
}

bool hasState(const ResultPtr& r, const char* state) {
    const char* s = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    return s && std::string_view(s) == state;
}

}  // namespace

CommitRefusal PostgresStore::commitAnalysis(const std::string& oldDigest, const std::string& newDigest,
                                            std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                                            const UploadedRecord& record, Account& account) {
    Lease lease(*this);
    if (!lease) return CommitRefusal::StoreFailed;
    PGconn* c = lease.get();
    if (endedWhileIdle(c)) {
        PQreset(c);
        if (PQstatus(c) != CONNECTION_OK) return CommitRefusal::StoreFailed;
    }
    const std::string validAfter = std::to_string(now);
    // The whole transaction in one round trip. The analysis row goes in first, naming the
    // token's account as read without a lock; then the record, without a lock either: it takes
    // most of the transaction's time, and a second upload of the same account should not wait
    // for it. Whether the upload may count is decided under the locks, by spend_token. A second
    // upload of the same record by the account meets the unique index at the analysis row, after
    // the first has committed, or waits for it and meets it then.
    const std::vector<PipelineStatement> statements{
        {nullptr, "BEGIN", {}, std::nullopt},
        {kInsertAnalysis,
         "INSERT INTO analyses (id, account_id, created, center_code, subject_name, birth, health, "
         "health_other, lang, version, record_file, result_json, record_digest) SELECT $1::text, a.id, "
         "$2::bigint, a.center_code, $3::text, $4::text, $5::text, $6::text, $7::text, $8::text, $9::text, "
         "$10::text, $11::text FROM tokens t JOIN accounts a ON a.id = t.account_id WHERE t.digest = "
         "$12::text "
         "AND t.expires > $13::bigint",
         {row.id, std::to_string(row.created), row.subjectName, row.birth, row.health, row.healthOther,
          row.lang, row.version, row.recordFile, row.resultJson, row.recordDigest, oldDigest, validAfter},
         std::nullopt},
        {kInsertRecord,
         "INSERT INTO records (analysis_id, packed, content) VALUES ($1, $2, $3)",
         {row.id, record.bytes ? "true" : "false"},
         record.bytes ? *record.bytes : record.file},
        {kSpendToken,
         spendTokenSql().c_str(),
         {oldDigest, validAfter, newDigest, std::to_string(newExpires)},
         std::nullopt},
        {nullptr, "COMMIT", {}, std::nullopt},
    };
    enum Step { Begin, Analysis, Record, Spend, Commit };
    bool prepared = commitPrepared(c);
    const std::vector<ResultPtr> results = runPipeline(c, statements, prepared);
    rememberPrepared(c, prepared);
    // A transaction the pipeline left open (a statement failed) ends with the scope.
    Transaction leftOpen([c](const char* sql) { return exec(c, sql); },
                         PQstatus(c) == CONNECTION_OK && PQpipelineStatus(c) == PQ_PIPELINE_OFF &&
                             PQtransactionStatus(c) != PQTRANS_IDLE);
    bool lost = false;
    for (int step = Begin; step <= Commit && !lost; ++step) {
        const ResultPtr& r = results[static_cast<std::size_t>(step)];
        // Statements after a failed one did not run; nothing was committed.
        if (r && PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED) return CommitRefusal::StoreFailed;
        if (!ok(r)) {
            if (sessionGone(c, r)) {
                lost = true;
                break;
            }
            if (step == Analysis && isUniqueViolation(r)) return CommitRefusal::Duplicate;
            if (step == Spend && hasState(r, "KZ001")) return CommitRefusal::TokenGone;
            if (step == Spend && hasState(r, "KZ002")) return CommitRefusal::QuotaUsed;
            return CommitRefusal::StoreFailed;
        }
        if (step == Analysis && std::string_view(PQcmdTuples(r.get())) == "0")
            return CommitRefusal::TokenGone;
    }
    if (!lost) {
        account = readAccount(results[Spend], 0);
        return CommitRefusal::None;
    }
    // The session ended during the commit. It may still have taken effect: a server shutting
    // down ends its sessions with an error even after the commit is in its log. The analysis
    // row, written in the same transaction, says which, once the database answers again.
    leftOpen.rollback();
    const CommitRefusal outcome = commitOutcome(row.id, oldDigest);
    if (outcome != CommitRefusal::None) return outcome;
    if (ok(results[Spend]) && PQntuples(results[Spend].get()) == 1) {
        account = readAccount(results[Spend], 0);
        return CommitRefusal::None;
    }
    // Committed, its counts never heard: they are the new token's account's now.
    auto counted = accountByToken(newDigest, now);
    if (!counted) return CommitRefusal::Unknown;
    account = *counted;
    return CommitRefusal::None;
}

Lookup<std::string> PostgresStore::record(const std::string& analysisId) {
    Lease c(*this);
    if (!c) return Lookup<std::string>::storeFailed();
    auto r = query(c.get(), "SELECT content, packed FROM records WHERE analysis_id = $1", {analysisId},
                   std::nullopt, true);
    if (!ok(r)) return Lookup<std::string>::storeFailed();
    if (PQntuples(r.get()) == 0) return std::nullopt;
    // Binary results: a boolean is one byte, 1 for true.
    const bool packed = view(r, 0, 1) == std::string_view("\1", 1);
    return packed ? unpackedRecord(view(r, 0, 0)) : text(r, 0, 0);
}

CommitRefusal PostgresStore::commitOutcome(const std::string& analysisId, const std::string& oldDigest) {
    // The old token's row stays locked until the transaction that spent it has ended, either
    // way: locking it first makes the look-up wait for that end, even on a server that is
    // going down with the transaction still in it. A restarted server takes a few seconds to
    // accept connections again.
    for (int attempt = 0; attempt < kOutcomeAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kOutcomeWait);
        Lease lease(*this);
        if (!lease) continue;
        PGconn* c = lease.get();
        Transaction tx = transactionOn(c, firstQuery(c, "BEGIN"));
        if (!tx) continue;
        auto found = ok(query(c, "SELECT 1 FROM tokens WHERE digest = $1 FOR UPDATE", {oldDigest}))
                         ? query(c, "SELECT 1 FROM analyses WHERE id = $1", {analysisId})
                         : ResultPtr(nullptr, &PQclear);
        const bool answered = ok(found);
        tx.rollback();
        if (answered) return PQntuples(found.get()) > 0 ? CommitRefusal::None : CommitRefusal::StoreFailed;
    }
    kzc::Debug::log("analysis " + analysisId +
                    ": the database did not answer whether its commit took effect");
    return CommitRefusal::Unknown;
}

Lookup<AnalysisRow> PostgresStore::analysisWhere(const char* condition,
                                                 const std::vector<std::string>& keys) {
    Lease c(*this);
    if (!c) return Lookup<AnalysisRow>::storeFailed();
    auto r = firstQuery(
        c.get(),
        (std::string(
             "SELECT id, account_id, created, center_code, subject_name, birth, health, health_other, "
             "lang, version, record_file, result_json, record_digest FROM analyses WHERE ") +
         condition)
            .c_str(),
        keys);
    if (!ok(r)) return Lookup<AnalysisRow>::storeFailed();
    if (PQntuples(r.get()) == 0) return std::nullopt;
    AnalysisRow a;
    a.id = text(r, 0, 0);
    a.accountId = integer(r, 0, 1);
    a.created = integer(r, 0, 2);
    a.centerCode = text(r, 0, 3);
    a.subjectName = text(r, 0, 4);
    a.birth = text(r, 0, 5);
    a.health = text(r, 0, 6);
    a.healthOther = text(r, 0, 7);
    a.lang = text(r, 0, 8);
    a.version = text(r, 0, 9);
    a.recordFile = text(r, 0, 10);
    a.resultJson = text(r, 0, 11);
    a.recordDigest = text(r, 0, 12);
    return a;
}

Lookup<AnalysisRow> PostgresStore::analysis(const std::string& id) {
    return analysisWhere("id = $1", {id});
}

Lookup<AnalysisRow> PostgresStore::analysisOfRecord(std::int64_t accountId, const std::string& recordDigest) {
    if (recordDigest.empty()) return std::nullopt;
    return analysisWhere("account_id = $1 AND record_digest = $2", {std::to_string(accountId), recordDigest});
}

namespace {
constexpr const char* kLinkOf =
    "SELECT l.id, l.analysis_id, l.created, l.revoked, 1 AS own FROM viewer_links l WHERE l.analysis_id = $1 "
    "UNION ALL SELECT a.id, a.id, a.created, 0, 0 FROM analyses a WHERE a.id = $1 AND NOT EXISTS (SELECT 1 "
    "FROM viewer_links WHERE id = $1)";
}  // namespace

Lookup<ViewerLink> PostgresStore::viewerLink(const std::string& id) {
    Lease c(*this);
    if (!c) return Lookup<ViewerLink>::storeFailed();
    auto r =
        firstQuery(c.get(),
                   "SELECT l.id, l.analysis_id, l.created, l.revoked FROM viewer_links l WHERE l.id = $1 "
                   "UNION ALL SELECT a.id, a.id, a.created, 0 FROM analyses a WHERE a.id = $1 "
                   "AND NOT EXISTS (SELECT 1 FROM viewer_links WHERE id = $1)",
                   {id});
    if (!ok(r)) return Lookup<ViewerLink>::storeFailed();
    if (PQntuples(r.get()) == 0) return std::nullopt;
    ViewerLink l;
    l.id = text(r, 0, 0);
    l.analysisId = text(r, 0, 1);
    l.created = integer(r, 0, 2);
    l.revoked = integer(r, 0, 3) != 0;
    return l;
}

Status PostgresStore::addViewerLink(const ViewerLink& link) {
    Lease c(*this);
    if (!c ||
        !ok(firstQuery(c.get(),
                       "INSERT INTO viewer_links (id, analysis_id, created, revoked) VALUES ($1, $2, $3, $4)",
                       {link.id, link.analysisId, std::to_string(link.created), link.revoked ? "1" : "0"})))
        return fail("viewer address not stored");
    return Ok{};
}

Status PostgresStore::revokeViewerLinks(const std::string& analysisId) {
    Lease lease(*this);
    if (!lease) return fail("not revoked: the database does not answer");
    PGconn* c = lease.get();
    Transaction tx = transactionOn(c, firstQuery(c, "BEGIN"));
    if (!tx || !ok(query(c, "UPDATE viewer_links SET revoked = 1 WHERE analysis_id = $1", {analysisId})) ||
        !ok(query(c,
                  "INSERT INTO viewer_links (id, analysis_id, created, revoked) SELECT id, id, created, 1 "
                  "FROM analyses WHERE id = $1 ON CONFLICT (id) DO UPDATE SET revoked = 1",
                  {analysisId})) ||
        !tx.commit())
        return fail("not revoked: " + errorOf(c));
    return Ok{};
}

Result<std::map<std::string, ViewerLink>> PostgresStore::newestViewerLinks(
    const std::vector<std::string>& analysisIds) {
    std::map<std::string, ViewerLink> out;
    Lease c(*this);
    if (!c) return fail("viewer addresses not read: the database does not answer", ErrorKind::Unavailable);
    bool first = true;
    for (const std::string& id : analysisIds) {
        const std::string sql = std::string("SELECT id, analysis_id, created FROM (") + kLinkOf +
                                ") links WHERE revoked = 0 ORDER BY created DESC, own DESC LIMIT 1";
        auto r = first ? firstQuery(c.get(), sql.c_str(), {id}) : query(c.get(), sql.c_str(), {id});
        first = false;
        if (!ok(r)) return fail("viewer addresses not read: " + errorOf(c.get()), ErrorKind::Unavailable);
        if (PQntuples(r.get()) == 0) continue;
        ViewerLink l;
        l.id = text(r, 0, 0);
        l.analysisId = text(r, 0, 1);
        l.created = integer(r, 0, 2);
        out[id] = l;
    }
    return out;
}

Result<std::vector<AnalysisRow>> PostgresStore::analysesOfCenter(const std::string& centerCode, int limit) {
    Lease c(*this);
    if (!c) return fail("analyses not read: the database does not answer", ErrorKind::Unavailable);
    auto r = firstQuery(c.get(),
                        "SELECT id, created, subject_name, birth FROM analyses WHERE center_code = $1 "
                        "ORDER BY created DESC, seq DESC LIMIT $2",
                        {centerCode, std::to_string(limit)});
    if (!ok(r)) return fail("analyses not read: " + errorOf(c.get()), ErrorKind::Unavailable);
    std::vector<AnalysisRow> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        AnalysisRow a;
        a.id = text(r, i, 0);
        a.created = integer(r, i, 1);
        a.subjectName = text(r, i, 2);
        a.birth = text(r, i, 3);
        a.centerCode = centerCode;
        out.push_back(std::move(a));
    }
    return out;
}

int PostgresStore::analysisCount() {
    Lease c(*this);
    if (!c) return -1;
    auto r = firstQuery(c.get(), "SELECT count(*) FROM analyses");
    return ok(r) ? static_cast<int>(integer(r, 0, 0)) : -1;
}

Result<std::set<std::string>> PostgresStore::recordFiles() {
    // The records are rows, not files: no file of the data folder is named by one.
    return std::set<std::string>{};
}

Status PostgresStore::changeThrottle(const std::string& key,
                                     const std::function<void(ThrottleTrack&)>& change) {
    Lease lease(*this);
    if (!lease) return fail("throttle not counted: the database does not answer");
    PGconn* c = lease.get();
    // The row is made if missing and then locked: a second instance counting the same key
    // waits for this commit and reads what it wrote.
    Transaction tx = transactionOn(c, firstQuery(c, "BEGIN"));
    if (!tx ||
        !ok(query(c,
                  "INSERT INTO throttle (key, failures, blocked_until, last_failure) VALUES ($1, '', 0, 0) "
                  "ON CONFLICT (key) DO NOTHING",
                  {key})))
        return fail("throttle not counted: " + errorOf(c));
    auto r = query(c, "SELECT failures, blocked_until FROM throttle WHERE key = $1 FOR UPDATE", {key});
    if (!ok(r) || PQntuples(r.get()) != 1) return fail("throttle not counted: " + errorOf(c));
    ThrottleTrack track;
    track.failures = failuresOf(text(r, 0, 0));
    track.blockedUntil = real(r, 0, 1);
    change(track);
    if (!ok(query(c,
                  "UPDATE throttle SET failures = $2, blocked_until = $3, last_failure = $4 WHERE key = $1",
                  {key, failuresText(track.failures), realText(track.blockedUntil),
                   realText(track.failures.empty() ? 0.0 : track.failures.back())})) ||
        !tx.commit())
        return fail("throttle not counted: " + errorOf(c));
    return Ok{};
}

Result<double> PostgresStore::throttledUntil(const std::string& key1, const std::string& key2) {
    Lease c(*this);
    if (!c) return fail("throttle not read: the database does not answer", ErrorKind::Unavailable);
    auto r = firstQuery(c.get(), "SELECT coalesce(max(blocked_until), 0) FROM throttle WHERE key IN ($1, $2)",
                        {key1, key2});
    if (!ok(r) || PQntuples(r.get()) != 1)
        return fail("throttle not read: " + errorOf(c.get()), ErrorKind::Unavailable);
    return real(r, 0, 0);
}

Status PostgresStore::dropThrottle(const std::string& key) {
    Lease c(*this);
    if (!c) return fail("throttle not cleared: the database does not answer", ErrorKind::Unavailable);
    if (!ok(firstQuery(c.get(), "DELETE FROM throttle WHERE key = $1", {key})))
        return fail("throttle not cleared: " + errorOf(c.get()), ErrorKind::Unavailable);
    return Ok{};
}

Status PostgresStore::forgetThrottle(double now, double oldest) {
    Lease c(*this);
    if (!c)
        return fail("old throttle tracks not dropped: the database does not answer", ErrorKind::Unavailable);
    if (!ok(firstQuery(c.get(), "DELETE FROM throttle WHERE blocked_until <= $1 AND last_failure < $2",
                       {realText(now), realText(oldest)})))
        return fail("old throttle tracks not dropped: " + errorOf(c.get()), ErrorKind::Unavailable);
    return Ok{};
}

}  // namespace kzc::server
