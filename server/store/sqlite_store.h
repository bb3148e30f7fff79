// The store in one SQLite file (WAL, synchronous=FULL: a commit is on disk when it returns),
// with the records as files in a folder beside it, each synced before the row that names it
// commits (a crash in between leaves a file without a row, which the next start moves aside).
// One connection, used under a lock; its write transactions start IMMEDIATE, so that two
// processes on one file are ordered by SQLite's own lock.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "server/store/store.h"

struct sqlite3;

namespace kzc::server {

class SqliteStore final : public Store {
  public:
    // Opens (and creates) the file and brings its schema to the current version.
    static Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path& file,
                                                     const std::filesystem::path& recordsFolder);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    bool answers() override;
    int schemaVersion() override;
    Status addAccount(const Account& account) override;
    std::vector<Account> accounts() override;
    std::optional<Account> accountByEmail(const std::string& email) override;
    std::string accountTimeZone(std::int64_t accountId) override;
    Status storeToken(std::int64_t accountId, const std::string& digest, std::int64_t expires) override;
    std::optional<Account> accountByToken(const std::string& digest, std::int64_t now) override;
    CommitRefusal commitAnalysis(const std::string& oldDigest, const std::string& newDigest,
                                 std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                                 std::string_view record, Account& account) override;
    std::optional<std::string> record(const std::string& analysisId) override;
    std::optional<AnalysisRow> analysis(const std::string& id) override;
    std::vector<AnalysisRow> analysesOfCenter(const std::string& centerCode, int limit) override;
    int analysisCount() override;
    std::set<std::string> recordFiles() override;
    Status storeSession(std::int64_t accountId, const std::string& digest, std::int64_t expires) override;
    std::optional<Account> accountBySession(const std::string& digest, std::int64_t now) override;
    void dropSession(const std::string& digest) override;
    void dropExpired(std::int64_t now) override;
    Status changeThrottle(const std::string& key, const std::function<void(ThrottleTrack&)>& change) override;
    double throttledUntil(const std::string& key1, const std::string& key2) override;
    void dropThrottle(const std::string& key) override;
    void forgetThrottle(double now, double oldest) override;

  private:
    SqliteStore(sqlite3* db, std::filesystem::path recordsFolder)
        : db_(db), records_(std::move(recordsFolder)) {}
    CommitRefusal commitRow(const std::string& oldDigest, const std::string& newDigest,
                            std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                            Account& account);
    std::optional<Account> accountWhere(const char* sql, const std::string& key, std::int64_t now);
    std::optional<Account> accountByDigest(const char* table, const std::string& digest, std::int64_t now);
    Status storeDigest(const char* table, const char* failure, std::int64_t accountId,
                       const std::string& digest, std::int64_t expires);
    sqlite3* db_;
    std::filesystem::path records_;
    std::mutex mutex_;
};

}  // namespace kzc::server
