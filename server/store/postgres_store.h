// The store in PostgreSQL, over libpq, shared by any number of service processes. A small pool
// of connections serves the request threads. Every rule that spans requests is kept by row
// locks inside a transaction (the token row and its account's row are taken FOR UPDATE before
// an analysis commits), never by a lock inside one process. Records are kept in the database.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store/postgres_address.h"
#include "server/store/store.h"

struct pg_conn;

namespace kzc::server {

class PostgresStore final : public Store {
  public:
    // A password comes from PGPASSFILE or PGPASSWORD when the address has none. Brings the
    // schema to the current version.
    static Result<std::unique_ptr<PostgresStore>> open(const PostgresAddress& address, int poolSize = 8);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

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
    bool keepsRecordBytes() const override { return true; }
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

    class Lease;  // one pooled connection, given back when it goes

  private:
    explicit PostgresStore(PostgresAddress address) : address_(std::move(address)) {}
    pg_conn* take();
    void giveBack(pg_conn* c);
    // Whether the commit's statements are prepared on this connection's current session.
    bool commitPrepared(const pg_conn* c);
    void rememberPrepared(const pg_conn* c, bool prepared);
    // `table` is "tokens" or "sessions", never outside input.
    // `condition` is one of this file's own, never outside input.
    Lookup<AnalysisRow> analysisWhere(const char* condition, const std::vector<std::string>& keys);
    // After a COMMIT that failed: None when the analysis is there, StoreFailed when it is not,
    // Unknown when the database did not answer within a few attempts.
    CommitRefusal commitOutcome(const std::string& analysisId, const std::string& oldDigest);
    static constexpr int kOutcomeAttempts = 20;
    static constexpr std::chrono::milliseconds kOutcomeWait{500};
    Lookup<Account> accountByDigest(const char* table, const std::string& digest, std::int64_t now);
    Status storeDigest(const char* table, const char* failure, std::int64_t accountId,
                       const std::string& digest, std::int64_t expires);

    PostgresAddress address_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<pg_conn*> idle_;
    int open_ = 0;
    // The session (backend process id) each connection's commit statements were prepared on: a
    // reset connection has a new session and prepares them again.
    std::map<const pg_conn*, int> preparedOn_;
    int poolSize_ = 8;
};

}  // namespace kzc::server
