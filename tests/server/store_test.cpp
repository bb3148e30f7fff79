// The store's address on the command line and its schema versions, through the real program.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/crypto/base64.h"
#include "platform/json/json.h"
#include "postgres_cluster.h"
#include "server/service.h"
#include "server/store/record_packing.h"
#include "server/store/store_address.h"
#include "server/store/transaction.h"
#include "service_process.h"
#include "test_account.h"
#include "test_client.h"
#include "test_record.h"

namespace kzc::server_test {
namespace {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kzc-store-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir / "records");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The data folder as the release before schema versions left it: its tables, user_version 0.
    void writePreviousVersion(int userVersion = 0) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "service.db").c_str(), &db), SQLITE_OK);
        const std::string sql = R"sql(
CREATE TABLE accounts (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  pass_hash TEXT NOT NULL, center_name TEXT NOT NULL, center_code TEXT NOT NULL,
  center_type TEXT NOT NULL, member_name TEXT NOT NULL, quota INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE tokens (digest TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  expires INTEGER NOT NULL);
CREATE TABLE sessions (digest TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  expires INTEGER NOT NULL);
CREATE TABLE analyses (id TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  created INTEGER NOT NULL, center_code TEXT NOT NULL, subject_name TEXT NOT NULL, birth TEXT NOT NULL,
  health TEXT NOT NULL, health_other TEXT NOT NULL, lang TEXT NOT NULL, version TEXT NOT NULL,
  record_file TEXT NOT NULL, result_json TEXT NOT NULL);
CREATE INDEX analyses_by_center ON analyses(center_code, created);
INSERT INTO accounts VALUES (1, 'old@center.cn', 'x', '老中心', 'C-09', 'school', '张老师', 10, 3);
INSERT INTO analyses VALUES ('0123456789abcdef0123456789abcdef', 1, 1700000000, 'C-09', '李明', '2010-01-01',
  '0', '', 'zh', '1.0.2', '0123456789abcdef0123456789abcdef.kzi', '{}');
PRAGMA user_version=)sql" + std::to_string(userVersion) +
                                ";";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    fs::path dir;
};

TEST_F(StoreTest, MigrateUpgradesAStoreOfThePreviousVersionAndKeepsItsRows) {
    writePreviousVersion();
    Outcome migrated = runService("migrate --database sqlite:" + dir.string());
    ASSERT_EQ(migrated.exitCode, 0) << migrated.output;
    EXPECT_NE(migrated.output.find("schema version 5"), std::string::npos) << migrated.output;
    // Run again, nothing is left to do; the short form names the same store.
    EXPECT_EQ(runService("migrate --data " + dir.string()).output, migrated.output);
    Outcome listed = runService("list-accounts --data " + dir.string());
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("old@center.cn\t老中心\tC-09\tschool\t张老师\t3\t10"), std::string::npos)
        << listed.output;
    auto store = server::openStore(server::parseStoreAddress("sqlite:" + dir.string()).value());
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store.value()->analysisCount(), 1);
    EXPECT_TRUE(store.value()->analysis("0123456789abcdef0123456789abcdef").has_value());
}

// A PostgreSQL store as the release before the throttle table left it, at schema version 2.
constexpr const char* kPreviousPostgresStore = R"sql(
CREATE TABLE schema_versions (version INTEGER PRIMARY KEY, applied BIGINT NOT NULL);
CREATE TABLE accounts (id BIGSERIAL PRIMARY KEY, email TEXT NOT NULL, pass_hash TEXT NOT NULL,
  center_name TEXT NOT NULL, center_code TEXT NOT NULL, center_type TEXT NOT NULL,
  member_name TEXT NOT NULL, quota INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX accounts_by_email ON accounts (lower(email));
CREATE TABLE tokens (digest TEXT PRIMARY KEY, account_id BIGINT NOT NULL REFERENCES accounts(id),
  expires BIGINT NOT NULL);
CREATE TABLE sessions (digest TEXT PRIMARY KEY, account_id BIGINT NOT NULL REFERENCES accounts(id),
  expires BIGINT NOT NULL);
CREATE TABLE analyses (seq BIGSERIAL UNIQUE, id TEXT PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id), created BIGINT NOT NULL, center_code TEXT NOT NULL,
  subject_name TEXT NOT NULL, birth TEXT NOT NULL, health TEXT NOT NULL, health_other TEXT NOT NULL,
  lang TEXT NOT NULL, version TEXT NOT NULL, record_file TEXT NOT NULL, result_json TEXT NOT NULL);
CREATE INDEX analyses_by_center ON analyses (center_code, created);
CREATE TABLE records (analysis_id TEXT PRIMARY KEY REFERENCES analyses(id), content BYTEA NOT NULL);
ALTER TABLE records ALTER COLUMN content SET STORAGE EXTERNAL;
INSERT INTO schema_versions VALUES (1, 1700000000), (2, 1710000000);
INSERT INTO accounts (email, pass_hash, center_name, center_code, center_type, member_name, quota, used)
  VALUES ('old@center.cn', 'x', '老中心', 'C-09', 'school', '张老师', 10, 3);
INSERT INTO tokens VALUES ('feedface', 1, 4102444800);
INSERT INTO analyses (id, account_id, created, center_code, subject_name, birth, health, health_other, lang,
  version, record_file, result_json) VALUES ('0123456789abcdef0123456789abcdef', 1, 1700000000, 'C-09',
  '李明', '2010-01-01', '0', '', 'zh', '1.0.2', '0123456789abcdef0123456789abcdef.kzi', '{}');
INSERT INTO records VALUES ('0123456789abcdef0123456789abcdef', 'the record as uploaded');
)sql";

// What the release before the spread records table added to it: schema version 3.
constexpr const char* kVersion3Additions = R"sql(
CREATE TABLE throttle (key TEXT PRIMARY KEY, failures TEXT NOT NULL,
  blocked_until DOUBLE PRECISION NOT NULL, last_failure DOUBLE PRECISION NOT NULL);
INSERT INTO throttle VALUES ('email:77', '', 99, 0);
INSERT INTO schema_versions VALUES (3, 1720000000);
)sql";

TEST_F(StoreTest, APostgresStoreOfAnEarlierVersionIsUpgradedAndKeepsItsRows) {
    std::string why;
    PostgresCluster* cluster = PostgresCluster::shared(&why);
    if (!cluster && missingComponentsFail()) FAIL() << why;
    if (!cluster) GTEST_SKIP() << why;
    for (const int previous : {2, 3}) {
        SCOPED_TRACE("from schema version " + std::to_string(previous));
        const std::string address = cluster->newDatabase("previous_version_" + std::to_string(previous));
        PGconn* c = PQconnectdb(address.c_str());
        ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
        const std::string sql =
            std::string(kPreviousPostgresStore) + (previous == 3 ? kVersion3Additions : "");
        PGresult* made = PQexec(c, sql.c_str());
        const bool written = PQresultStatus(made) == PGRES_COMMAND_OK;
        PQclear(made);
        PQfinish(c);
        ASSERT_TRUE(written);

        const std::string quoted = "'" + address + "'";
        Outcome migrated = runService("migrate --database " + quoted);
        ASSERT_EQ(migrated.exitCode, 0) << migrated.output;
        EXPECT_NE(migrated.output.find("schema version 9"), std::string::npos) << migrated.output;
        EXPECT_EQ(runService("migrate --database " + quoted).output, migrated.output);
        Outcome listed = runService("list-accounts --database " + quoted);
        EXPECT_NE(listed.output.find("old@center.cn\t老中心\tC-09\tschool\t张老师\t3\t10"), std::string::npos)
            << listed.output;
        auto store = server::openStore(server::parseStoreAddress(address).value());
        ASSERT_TRUE(store.ok()) << store.error();
        auto& s = *store.value();
        EXPECT_EQ(s.analysisCount(), 1);
        EXPECT_EQ(s.record("0123456789abcdef0123456789abcdef").optional(), "the record as uploaded");
        EXPECT_EQ(s.accountByToken("feedface", 1800000000)->email, "old@center.cn");
        EXPECT_EQ(s.throttledUntil("email:77", "address:none").value(), previous == 3 ? 99 : 0);
        // The throttle table is there and works.
        ASSERT_TRUE(s.changeThrottle("email:0011", [](server::ThrottleTrack& t) {
                         t.failures.push_back(1.5);
                         t.blockedUntil = 7;
                     }).ok());
        EXPECT_EQ(s.throttledUntil("email:0011", "address:none").value(), 7);
        // New records go in beside the old one and come back whole.
        std::string bytes(300000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
        server::AnalysisRow row;
        row.id = "fedcba9876543210fedcba9876543210";
        row.created = 1800000000;
        row.recordFile = row.id + ".kzi";
        server::Account after;
        ASSERT_EQ(s.commitAnalysis("feedface", "beefcafe", 4102444800, 1800000000, row, {bytes, std::nullopt},
                                   after),
                  server::CommitRefusal::None);
        EXPECT_EQ(after.used, 4);
        EXPECT_EQ(s.record(row.id).optional(), bytes);
        EXPECT_EQ(s.record("0123456789abcdef0123456789abcdef").optional(), "the record as uploaded");
        EXPECT_EQ(s.analysisCount(), 2);
    }
}

// An upload decodes its record once and hands the bytes to the store: a bare Base64 file is kept
// as them, one with a line end after it (which the decoder skips) as its text; both come back as
// uploaded, character for character.
TEST_F(StoreTest, AnUploadToPostgresIsKeptAsTheBytesItsTextStandsFor) {
    PostgresCluster* cluster = nullptr;
    KZC_SHARED_CLUSTER_OR_END(cluster);
    const std::string address = cluster->newDatabase("uploaded_bytes");
    server::ServiceOptions options;
    options.dataDir = dir / "data";
    options.port = 0;
    options.store = server::parseStoreAddress(address).value();
    auto started = server::Service::start(options);
    ASSERT_TRUE(started.ok()) << started.error();
    auto& service = *started.value();
    const server::Account a = centreAccount("bytes@center.cn", "bytes pw 1", 10);
    ASSERT_TRUE(service.database().addAccount(a));
    PGconn* c = PQconnectdb(address.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    const std::string bare = recordFile();
    const std::string decoded = crypto::base64Decode(bare).value();
    struct Case {
        std::string file;
        bool packed;
        std::size_t storedBytes;
    };
    const std::string withLineEnd = recordFile({.seed = 3}) + "\r\n";
    const std::vector<Case> cases{{bare, true, decoded.size()}, {withLineEnd, false, withLineEnd.size()}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.packed ? "bare" : "line end after it");
        Reply signIn = post(service.publicBase() + "member", loginForm(a.email, "bytes pw 1"),
                            "application/x-www-form-urlencoded");
        const std::string token = json::parse(signIn.body).value().value("api_token", std::string());
        Reply r = post(service.publicBase() + "request", appUpload(k.file).body(), Multipart::contentType(),
                       {"api_token: " + token});
        ASSERT_EQ(r.status, 200) << r.body;
        const std::string id = r.body.substr(r.body.find("viewer/") + 7, 32);
        EXPECT_EQ(service.database().record(id).optional(), k.file);
        const std::string sql =
            "SELECT packed, length(content) FROM records WHERE analysis_id = '" + id + "'";
        PGresult* row = PQexec(c, sql.c_str());
        ASSERT_EQ(PQntuples(row), 1);
        EXPECT_EQ(std::string(PQgetvalue(row, 0, 0)), k.packed ? "t" : "f");
        EXPECT_EQ(std::stoul(PQgetvalue(row, 0, 1)), k.storedBytes);
        PQclear(row);
    }
    PQfinish(c);
}

// A record file that is exactly one line of standard Base64 is kept as its bytes; every other
// file as it is. Either way the same characters come back.
TEST_F(StoreTest, PostgresKeepsBase64RecordsAsTheirBytesAndGivesBackTheSameText) {
    std::string why;
    PostgresCluster* cluster = PostgresCluster::shared(&why);
    if (!cluster && missingComponentsFail()) FAIL() << why;
    if (!cluster) GTEST_SKIP() << why;
    const std::string address = cluster->newDatabase("packed_records");
    auto store = server::openStore(server::parseStoreAddress(address).value());
    ASSERT_TRUE(store.ok()) << store.error();
    auto& s = *store.value();
    server::Account a;
    a.email = "pack@center.cn";
    a.passHash = "x";
    a.centerName = a.centerCode = a.centerType = a.memberName = "c";
    a.quota = 100;
    ASSERT_TRUE(s.addAccount(a));
    const std::int64_t account = s.accountByEmail(a.email)->id;
    ASSERT_TRUE(s.storeToken(account, "t0", 4102444800));
    struct Case {
        std::string file;
        bool packed;
        std::size_t storedBytes;
    };
    const std::vector<Case> cases{
        {"QUJDRA==", true, 4},     // two filling characters
        {"QUJDREU=", true, 5},     // one
        {"QUJDREVG", true, 6},     // none
        {"QUJDRA==\n", false, 9},  // a line end after it
        {" QUJDRA==", false, 9},   // a space before it
        {"QUJDRB==", false, 8},    // filling bits that are not zero
        {"QUJD RA=", false, 8},    // a space inside
        {"QUJDRA", false, 6},      // not a multiple of four
        {"the record as uploaded", false, 22},
    };
    PGconn* c = PQconnectdb(address.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.file);
        server::AnalysisRow row;
        row.id = std::string(31, 'a') + static_cast<char>('0' + i);
        row.created = 1800000000;
        row.recordFile = row.id + ".kzi";
        server::Account after;
        // As an upload hands it over: the bytes the strict decoder gives, when they are its packed form.
        const auto decoded = crypto::base64Decode(k.file);
        server::UploadedRecord uploaded{k.file, std::nullopt};
        if (decoded) uploaded.bytes = server::packedRecord(k.file, decoded.value());
        ASSERT_EQ(s.commitAnalysis("t" + std::to_string(i), "t" + std::to_string(i + 1), 4102444800,
                                   1800000000, row, uploaded, after),
                  server::CommitRefusal::None);
        EXPECT_EQ(s.record(row.id).optional(), k.file);
        const std::string sql =
            "SELECT packed, length(content) FROM records WHERE analysis_id = '" + row.id + "'";
        PGresult* r = PQexec(c, sql.c_str());
        ASSERT_EQ(PQntuples(r), 1);
        EXPECT_EQ(std::string(PQgetvalue(r, 0, 0)), k.packed ? "t" : "f");
        EXPECT_EQ(std::stoul(PQgetvalue(r, 0, 1)), k.storedBytes);
        PQclear(r);
    }
    PQfinish(c);
}

// Two stores on one database stand for two instances; every change made at once must count.
TEST_F(StoreTest, ThrottleChangesFromTwoPostgresStoresAtOnceAllCount) {
    std::string why;
    PostgresCluster* cluster = PostgresCluster::shared(&why);
    if (!cluster && missingComponentsFail()) FAIL() << why;
    if (!cluster) GTEST_SKIP() << why;
    const auto address = server::parseStoreAddress(cluster->newDatabase("throttle_race")).value();
    auto a = server::openStore(address);
    auto b = server::openStore(address);
    ASSERT_TRUE(a.ok() && b.ok());
    constexpr int kThreads = 8;
    constexpr int kChanges = 25;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            server::Store& store = i % 2 ? *b.value() : *a.value();
            for (int n = 0; n < kChanges; ++n)
                EXPECT_TRUE(store
                                .changeThrottle("email:shared",
                                                [&](server::ThrottleTrack& t) {
                                                    t.failures.push_back(i * 1000.0 + n);
                                                    t.blockedUntil = t.blockedUntil + 1;
                                                })
                                .ok());
        });
    for (auto& t : threads) t.join();
    server::ThrottleTrack seen;
    ASSERT_TRUE(a.value()->changeThrottle("email:shared", [&](server::ThrottleTrack& t) { seen = t; }).ok());
    EXPECT_EQ(seen.failures.size(), std::size_t{kThreads * kChanges});
    EXPECT_EQ(seen.blockedUntil, kThreads * kChanges);
    EXPECT_EQ(b.value()->throttledUntil("address:other", "email:shared").value(), kThreads * kChanges);
}

// libpq is opened only when a PostgreSQL store is used: a service on SQLite runs without it.
// The stores' transaction guard on a real database: rows written in a scope that ends without
// commit() are gone, and a committed scope keeps them.
TEST(TransactionTest, AScopeLeftWithoutCommitLeavesNothingAndACommitKeepsItsRows) {
    const fs::path file = fs::temp_directory_path() / "kzc-transaction-test.db";
    fs::remove(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const auto run = [db](const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    const auto rows = [db] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    ASSERT_TRUE(run("CREATE TABLE t (v INTEGER)"));
    {
        server::Transaction tx(run, run("BEGIN"));
        ASSERT_TRUE(tx);
        ASSERT_TRUE(run("INSERT INTO t VALUES (1)"));
    }  // an early return
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(run("BEGIN")) << "the connection is no longer inside a transaction";
    ASSERT_TRUE(run("ROLLBACK"));
    {
        server::Transaction tx(run, run("BEGIN"));
        ASSERT_TRUE(run("INSERT INTO t VALUES (2)"));
        ASSERT_TRUE(tx.commit());
    }
    EXPECT_EQ(rows(), 1);
    {
        server::Transaction tx(run, run("BEGIN"));
        ASSERT_TRUE(run("INSERT INTO t VALUES (3)"));
        tx.rollback();
        EXPECT_FALSE(tx.commit()) << "a transaction rolled back stays ended";
    }
    EXPECT_EQ(rows(), 1);
    sqlite3_close(db);
    fs::remove(file);
}

TEST_F(StoreTest, AServiceOnSqliteRunsWithoutLibpq) {
    auto process = ServiceProcess::start(dir, dir / "service.log");
    ASSERT_NE(process, nullptr);
    std::ifstream maps("/proc/" + std::to_string(process->pid()) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    ASSERT_NE(mapped.find("libc.so"), std::string::npos);
    EXPECT_EQ(mapped.find("libpq"), std::string::npos);
}

TEST_F(StoreTest, AStoreOfANewerVersionIsRefusedUntouched) {
    writePreviousVersion(99);
    Outcome o = runService("migrate --data " + dir.string());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.output.find("schema version 99, newer than this program's"), std::string::npos) << o.output;
    EXPECT_NE(runService("serve --data " + dir.string() + " --listen 127.0.0.1:0").exitCode, 0);
}

// A centre's time zone is an offset from UTC; anything else is refused before the store is touched.
TEST_F(StoreTest, AddAccountRefusesATimeZoneThatIsNotAnOffset) {
    for (const char* zone : {"8", "+8:00", "UTC+08:00", "+15:00", "+08:60", "Asia/Shanghai"}) {
        Outcome o = runService("add-account --data " + dir.string() +
                               " --email z@center.cn --center-name N --center-code C --center-type T "
                               "--member-name M --quota 1 --password-stdin --time-zone '" +
                               zone + "'");
        EXPECT_EQ(o.exitCode, 2) << zone << ": " << o.output;
        EXPECT_NE(
            o.output.find(std::string("--time-zone needs an offset from UTC such as +08:00, got ") + zone),
            std::string::npos)
            << o.output;
    }
    EXPECT_FALSE(fs::exists(dir / "service.db")) << "nothing written";
}

TEST_F(StoreTest, TheStoreAddressIsCheckedAndItsPasswordNeverShown) {
    struct Case {
        std::string arguments;
        int exitCode;
        std::string says;
    } cases[] = {
        {"list-accounts", 2, "one of --data DIR or --database URL is required"},
        {"list-accounts --data " + dir.string() + " --database sqlite:" + dir.string(), 2, "one of --data"},
        {"list-accounts --database mysql://db/kzc", 2,
         "--database takes sqlite:DIR or a postgresql:// address"},
        {"list-accounts --database sqlite:", 2, "needs a folder"},
        {"migrate --database postgresql://kzc:s3cret-word@127.0.0.1:1/kzc", 1,
         "user='kzc' host='127.0.0.1' port='1' dbname='kzc' password=***"},
        {"migrate --database 'postgresql://kzc@127.0.0.1:1/kzc?password=s3cret-word'", 1, "password=***"},
    };
    for (const auto& c : cases) {
        Outcome o = runService(c.arguments);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.arguments << "\n" << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << c.arguments << "\n" << o.output;
        EXPECT_EQ(o.output.find("s3cret-word"), std::string::npos) << c.arguments << "\n" << o.output;
    }
}

// Every command, given an address that is wrong in one way or another and holds a known
// password, fails and names what is wrong, and its password appears nowhere in what it says:
// neither as given nor decoded, in no message of ours, libpq's or pg_dump's.
TEST_F(StoreTest, NoCommandShowsThePasswordOfABadAddress) {
    std::string why;
    PostgresCluster* cluster = PostgresCluster::shared(&why);
    if (!cluster && missingComponentsFail()) FAIL() << why;
    if (!cluster) GTEST_SKIP() << why;
    const std::string secret = "Zq7-SECRET";  // as decoded; "Zq7-S%45CRET" as given below
    const std::string socket = cluster->folder().string();
    struct Case {
        std::string address;
        std::string says;
    } cases[] = {
        {"postgresql://kzc:" + secret + "@[::1:55433/kzc", "unclosed '['"},
        {"postgresql://kzc:" + secret + "%zz@127.0.0.1:1/kzc", "bad percent-encoding in its password"},
        {"postgresql://kzc:Zq7-S%45CRET@127.0.0.1:99999/kzc", "port that is not 1 to 65535"},
        {"postgresql://kzc@127.0.0.1:1/kzc?password=" + secret + "&colour=red", "unknown parameter: colour"},
        {"postgresql://kzc:Zq7-S%45CRET@127.0.0.1:1/kzc", "Connection refused"},
        {"postgresql://kzc@127.0.0.1:1/kzc?password=" + secret, "Connection refused"},
        {"postgresql://" + std::string(PostgresCluster::kPasswordRole) +
             ":Zq7-S%45CRET@/password?host=" + socket,
         "password authentication failed"},
    };
    const std::string commands[] = {
        "serve --spool " + dir.string() + " --listen 127.0.0.1:0 --database",
        "add-account --password-stdin --email a@b.cn --center-name c --center-code c "
        "--center-type school --member-name m --quota 1 --database",
        "list-accounts --database",
        "migrate --database",
        "backup " + (dir / "backup").string() + " --database",
        "restore " + (dir / "restore").string() + " --database"};
    fs::create_directories(dir / "restore");
    std::ofstream(dir / "restore" / "store.pgdump") << "not a dump";
    const std::string clean = "-u PGPASSWORD -u PGPASSFILE HOME=" + dir.string();
    for (const auto& command : commands)
        for (const auto& c : cases) {
            fs::remove_all(dir / "backup");
            Outcome o = runService(command + " '" + c.address + "'", clean, "a password for the account\n");
            const std::string what = command.substr(0, command.find(' ')) + " " + c.says + "\n" + o.output;
            EXPECT_NE(o.exitCode, 0) << what;
            EXPECT_NE(o.output.find(c.says), std::string::npos) << what;
            for (const std::string& form : {secret, std::string("Zq7-S%45CRET"), std::string("Zq7")})
                EXPECT_EQ(o.output.find(form), std::string::npos) << form << " in " << what;
        }
}

TEST_F(StoreTest, APostgresPasswordComesFromTheEnvironmentAndIsNeverShown) {
    std::string why;
    PostgresCluster* cluster = PostgresCluster::shared(&why);
    if (!cluster && missingComponentsFail()) FAIL() << why;
    if (!cluster) GTEST_SKIP() << why;
    const std::string address = "'" + cluster->newDatabase("password", PostgresCluster::kPasswordRole) + "'";
    const std::string password = PostgresCluster::kPassword;
    const fs::path passFile = dir / "pgpass";
    std::ofstream(passFile) << "*:*:*:" << PostgresCluster::kPasswordRole << ":" << password << "\n";
    fs::permissions(passFile, fs::perms::owner_read | fs::perms::owner_write);
    // No ~/.pgpass of the machine's user is read: HOME points at the empty test folder.
    const std::string clean = "-u PGPASSWORD -u PGPASSFILE HOME=" + dir.string();
    struct Case {
        std::string environment;
        int exitCode;
    } cases[] = {
        {clean + " PGPASSFILE=" + passFile.string(), 0},
        {clean + " PGPASSWORD=" + password, 0},
        {clean, 1},
        {clean + " PGPASSWORD=wrong-one", 1},
    };
    for (const auto& c : cases) {
        Outcome o = runService("migrate --database " + address, c.environment);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.environment << "\n" << o.output;
        EXPECT_EQ(o.output.find(password), std::string::npos) << o.output;
    }
}

}  // namespace
}  // namespace kzc::server_test
