// The service's SQLite store (WAL, synchronous=FULL: a commit is on disk when it returns): accounts with
// their password hashes, login tokens and page sessions (only as digests), and the analyses. One connection,
// used under a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/result.h"

struct sqlite3;

namespace kzc::server {

struct Account {
    std::int64_t id = 0;
    std::string email;
    std::string passHash;
    std::string centerName;
    std::string centerCode;
    std::string centerType;
    std::string memberName;
    int quota = 0;  // analyses the account may run in all
    int used = 0;   // analyses run so far
    int remaining() const { return quota > used ? quota - used : 0; }
};

struct AnalysisRow {
    std::string id;  // 32 hex characters
    std::int64_t accountId = 0;
    std::int64_t created = 0;  // Unix seconds
    std::string centerCode;
    std::string subjectName;
    std::string birth;
    std::string health;
    std::string healthOther;
    std::string lang;
    std::string version;
    std::string recordFile;  // file name under the data folder's records/
    std::string resultJson;  // empty in listings
};

// Why an analysis could not be committed.
enum class CommitRefusal { None, TokenGone, QuotaUsed, StoreFailed };

class Database {
  public:
    static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Status addAccount(const Account& account);  // email is unique, case-insensitively
    std::vector<Account> accounts();
    std::optional<Account> accountByEmail(const std::string& email);

    Status storeToken(std::int64_t accountId, const std::string& digest, std::int64_t expires);
    // The account whose unexpired token has this digest.
    std::optional<Account> accountByToken(const std::string& digest, std::int64_t now);

    // In one transaction: the old token must still be valid and a use left; the old token is
    // dropped, the new one stored, the analysis inserted and the use counted. `account`
    // receives the counts after the commit.
    CommitRefusal commitAnalysis(const std::string& oldDigest, const std::string& newDigest,
                                 std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                                 Account& account);

    std::optional<AnalysisRow> analysis(const std::string& id);
    // The centre's analyses, newest first, without their result text.
    std::vector<AnalysisRow> analysesOfCenter(const std::string& centerCode, int limit);
    int analysisCount();
    // The record file names of all analyses.
    std::set<std::string> recordFiles();

    Status storeSession(std::int64_t accountId, const std::string& digest, std::int64_t expires);
    std::optional<Account> accountBySession(const std::string& digest, std::int64_t now);
    void dropSession(const std::string& digest);
    void dropExpired(std::int64_t now);

  private:
    explicit Database(sqlite3* db) : db_(db) {}
    std::optional<Account> accountWhere(const char* sql, const std::string& key, std::int64_t now);
    sqlite3* db_;
    std::mutex mutex_;
};

}  // namespace kzc::server
