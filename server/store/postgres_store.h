// The store in PostgreSQL, over libpq, shared by any number of service processes. A small pool
// of connections serves the request threads. Every rule that spans requests is kept by row
// locks inside a transaction (the token row and its account's row are taken FOR UPDATE before
// an analysis commits), never by a lock inside one process. Records are kept in the database.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store/store.h"

struct pg_conn;

namespace kzc::server {

class PostgresStore final : public Store {
  public:
    // `connection` is a libpq connection string or URI; a password comes from PGPASSFILE or
    // PGPASSWORD when the string has none. Brings the schema to the current version.
    static Result<std::unique_ptr<PostgresStore>> open(const std::string& connection, int poolSize = 8);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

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

    class Lease;  // one pooled connection, given back when it goes

  private:
    explicit PostgresStore(std::string connection) : connection_(std::move(connection)) {}
    pg_conn* take();
    void giveBack(pg_conn* c);
    // `table` is "tokens" or "sessions", never outside input.
    std::optional<Account> accountByDigest(const char* table, const std::string& digest, std::int64_t now);
    Status storeDigest(const char* table, const char* failure, std::int64_t accountId,
                       const std::string& digest, std::int64_t expires);

    std::string connection_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<pg_conn*> idle_;
    int open_ = 0;
    int poolSize_ = 8;
};

}  // namespace kzc::server
