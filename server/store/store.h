// The service's store, whichever database holds it: accounts with their password hashes, login
// tokens and page sessions (only as digests), and the analyses. Every guarantee that spans
// requests (a token used once, a quota that holds) is kept by the database's transactions, so
// it holds across several service processes on one database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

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
    // The centre's offset from UTC, "+08:00"; empty: the service machine's. Times the service makes
    // are shown in it.
    std::string timeZone;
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

// Failed sign-ins under one key (an e-mail digest or a client address): the times of the
// newest failures, oldest first, and when the current wait ends, in seconds on the throttle's
// clock.
struct ThrottleTrack {
    std::vector<double> failures;
    double blockedUntil = 0;
};

// Why an analysis could not be committed.
enum class CommitRefusal { None, TokenGone, QuotaUsed, StoreFailed };

class Store {
  public:
    virtual ~Store() = default;
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // True when the database answers a trivial query.
    virtual bool answers() = 0;
    // The schema version the store is at (the newest this program knows, once open).
    virtual int schemaVersion() = 0;

    // The email is unique, case-insensitively.
    virtual Status addAccount(const Account& account) = 0;
    virtual std::vector<Account> accounts() = 0;
    virtual std::optional<Account> accountByEmail(const std::string& email) = 0;
    // The account's time zone setting ("" when it has none, or there is no such account).
    virtual std::string accountTimeZone(std::int64_t accountId) = 0;

    virtual Status storeToken(std::int64_t accountId, const std::string& digest, std::int64_t expires) = 0;
    // The account whose unexpired token has this digest.
    virtual std::optional<Account> accountByToken(const std::string& digest, std::int64_t now) = 0;

    // In one transaction: the old token must still be valid and a use left; the old token is
    // dropped, the new one stored, the analysis and its record (the uploaded file as sent)
    // stored and the use counted. When it returns None all of it is durable. `account`
    // receives the counts after the commit.
    virtual CommitRefusal commitAnalysis(const std::string& oldDigest, const std::string& newDigest,
                                         std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                                         std::string_view record, Account& account) = 0;
    // The record of an analysis as it was uploaded.
    virtual std::optional<std::string> record(const std::string& analysisId) = 0;

    virtual std::optional<AnalysisRow> analysis(const std::string& id) = 0;
    // The centre's analyses, newest first, without their result text.
    virtual std::vector<AnalysisRow> analysesOfCenter(const std::string& centerCode, int limit) = 0;
    virtual int analysisCount() = 0;
    // The record file names of all analyses.
    virtual std::set<std::string> recordFiles() = 0;

    virtual Status storeSession(std::int64_t accountId, const std::string& digest, std::int64_t expires) = 0;
    virtual std::optional<Account> accountBySession(const std::string& digest, std::int64_t now) = 0;
    virtual void dropSession(const std::string& digest) = 0;
    virtual void dropExpired(std::int64_t now) = 0;

    // The sign-in throttle's state, shared by every instance on the store. `changeThrottle`
    // reads the key's track (empty when there is none), lets `change` alter it and stores it
    // back in one transaction, so that failures counted by two instances at once both count.
    virtual Status changeThrottle(const std::string& key,
                                  const std::function<void(ThrottleTrack&)>& change) = 0;
    // The latest end of a wait among these keys; 0 when none has one.
    virtual double throttledUntil(const std::string& key1, const std::string& key2) = 0;
    virtual void dropThrottle(const std::string& key) = 0;
    // Drops the tracks whose wait has ended by `now` and whose newest failure is before `oldest`.
    virtual void forgetThrottle(double now, double oldest) = 0;
};

}  // namespace kzc::server
