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
    Result<std::vector<Account>> accounts() override;
    Lookup<Account> accountByEmail(const std::string& email) override;
    Lookup<std::string> accountTimeZone(std::int64_t accountId) override;
    Status storeToken(std::int64_t accountId, const std::string& digest, std::int64_t expires) override;
    Lookup<Account> accountByToken(const std::string& digest, std::int64_t now) override;
    CommitRefusal commitAnalysis(const std::string& oldDigest, const std::string& newDigest,
                                 std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                                 const UploadedRecord& record, Account& account) override;
    bool keepsRecordBytes() const override { return false; }
    Lookup<std::string> record(const std::string& analysisId) override;
    Lookup<AnalysisRow> analysis(const std::string& id) override;
    Lookup<AnalysisRow> analysisOfRecord(std::int64_t accountId, const std::string& recordDigest) override;
    Result<std::vector<AnalysisRow>> analysesOfCenter(const std::string& centerCode, int limit) override;
    int analysisCount() override;
    Result<std::set<std::string>> recordFiles() override;
    Lookup<ViewerLink> viewerLink(const std::string& id) override;
    Status addViewerLink(const ViewerLink& link) override;
    Status revokeViewerLinks(const std::string& analysisId) override;
    Result<std::map<std::string, ViewerLink>> newestViewerLinks(
        const std::vector<std::string>& analysisIds) override;
    Status storeSession(std::int64_t accountId, const std::string& digest, std::int64_t expires) override;
    Lookup<Account> accountBySession(const std::string& digest, std::int64_t now) override;
    Status dropSession(const std::string& digest) override;
    Status dropExpired(std::int64_t now) override;
    Status changeThrottle(const std::string& key, const std::function<void(ThrottleTrack&)>& change) override;
    Result<double> throttledUntil(const std::string& key1, const std::string& key2) override;
    Status dropThrottle(const std::string& key) override;
    Status forgetThrottle(double now, double oldest) override;

  private:
    SqliteStore(sqlite3* db, std::filesystem::path recordsFolder)
        : db_(db), records_(std::move(recordsFolder)) {}
    CommitRefusal commitRow(const std::string& oldDigest, const std::string& newDigest,
                            std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                            Account& account);
    // `condition` is one of this file's own, never outside input.
    Lookup<AnalysisRow> analysisWhere(const std::string& condition, const std::string& key1,
                                      std::optional<std::int64_t> key2);
    Lookup<Account> accountWhere(const char* sql, const std::string& key, std::int64_t now);
    Lookup<Account> accountByDigest(const char* table, const std::string& digest, std::int64_t now);
    Status storeDigest(const char* table, const char* failure, std::int64_t accountId,
                       const std::string& digest, std::int64_t expires);
    sqlite3* db_;
    std::filesystem::path records_;
    std::mutex mutex_;
};

}  // namespace kzc::server
