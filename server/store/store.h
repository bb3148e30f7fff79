// The service's store, whichever database holds it: accounts with their password hashes, login
// tokens and page sessions (only as digests), and the analyses. Every guarantee that spans
// requests (a token used once, a quota that holds) is kept by the database's transactions, so
// it holds across several service processes on one database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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
    // SHA-256 (hex) of the record file as uploaded; with the account, it finds a second upload
    // of the same record. Empty for analyses stored before it was kept.
    std::string recordDigest;
    std::string resultJson;  // empty in listings
};

// A viewer address of an analysis, viewer/<id>. An analysis's first address is its own id and
// needs no row until it is revoked; further ones are made from the list page. An address opens
// its result until `created` plus the service's viewing lifetime, unless revoked.
struct ViewerLink {
    std::string id;  // 32 hex characters
    std::string analysisId;
    std::int64_t created = 0;  // Unix seconds
    bool revoked = false;
};

// Failed sign-ins under one key (an e-mail digest or a client address): the times of the
// newest failures, oldest first, and when the current wait ends, in seconds on the throttle's
// clock.
struct ThrottleTrack {
    std::vector<double> failures;
    double blockedUntil = 0;
};

// What a lookup found: a value, nothing, or no answer at all because the database failed. A
// caller that tells "unknown" from "cannot say" asks failed(); one that does not reads it as
// an optional.
template <typename T>
class Lookup {
  public:
    Lookup() = default;
    Lookup(std::nullopt_t) {}
    Lookup(T value) : value_(std::move(value)) {}
    static Lookup storeFailed() {
        Lookup l;
        l.failed_ = true;
        return l;
    }
    bool failed() const { return failed_; }
    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    const std::optional<T>& optional() const { return value_; }

  private:
    std::optional<T> value_;
    bool failed_ = false;
};

// A record file as uploaded, and the bytes its text stands for when the text is exactly their
// standard Base64 (as every enciphered record is; see record_packing.h). The upload decodes the
// text once, to decipher it, and hands the bytes on; a store may keep them instead of the text
// and give the same characters back.
struct UploadedRecord {
    std::string_view file;
    std::optional<std::string_view> bytes;
};

// Why an analysis could not be committed. StoreFailed: nothing was written and the old token
// stands. Duplicate: the account already has an analysis of the same record, nothing written.
// Unknown: the commit was sent but its outcome could not be learnt (the database went away
// during COMMIT and did not come back in time).
enum class CommitRefusal { None, TokenGone, QuotaUsed, StoreFailed, Duplicate, Unknown };

class Store {
  public:
    virtual ~Store() = default;
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // True when the database answers a trivial query.
    virtual bool answers() = 0;
    // The schema version the store is at (the newest this program knows, once open); -1 when the
    // database does not answer.
    virtual int schemaVersion() = 0;

    // The email is unique, case-insensitively.
    virtual Status addAccount(const Account& account) = 0;
    virtual Result<std::vector<Account>> accounts() = 0;
    virtual Lookup<Account> accountByEmail(const std::string& email) = 0;
    // The account's time zone setting ("" when it has none); nothing when there is no such account.
    virtual Lookup<std::string> accountTimeZone(std::int64_t accountId) = 0;

    virtual Status storeToken(std::int64_t accountId, const std::string& digest, std::int64_t expires) = 0;
    // The account whose unexpired token has this digest.
    virtual Lookup<Account> accountByToken(const std::string& digest, std::int64_t now) = 0;

    // In one transaction: the old token must still be valid and a use left; the old token is
    // dropped, the new one stored, the analysis and its record (the uploaded file as sent)
    // stored and the use counted. When it returns None all of it is durable. `account`
    // receives the counts after the commit. When the COMMIT itself fails the store looks the
    // analysis up by its id, written in the same transaction, before it answers.
    virtual CommitRefusal commitAnalysis(const std::string& oldDigest, const std::string& newDigest,
                                         std::int64_t newExpires, std::int64_t now, const AnalysisRow& row,
                                         const UploadedRecord& record, Account& account) = 0;
    // Whether the store keeps a record's bytes (UploadedRecord::bytes) when it has them; an upload
    // keeps the bytes it decoded only for such a store.
    virtual bool keepsRecordBytes() const = 0;
    // The record of an analysis as it was uploaded.
    virtual Lookup<std::string> record(const std::string& analysisId) = 0;

    virtual Lookup<AnalysisRow> analysis(const std::string& id) = 0;
    // The account's analysis of the record with this digest, with its result text.
    virtual Lookup<AnalysisRow> analysisOfRecord(std::int64_t accountId, const std::string& recordDigest) = 0;
    // The centre's analyses, newest first, without their result text.
    virtual Result<std::vector<AnalysisRow>> analysesOfCenter(const std::string& centerCode, int limit) = 0;
    // -1 when the database does not answer.
    virtual int analysisCount() = 0;
    // The record file names of all analyses. A failure is never an empty set: the data folder's
    // tidying would take every record file for one without a row.
    virtual Result<std::set<std::string>> recordFiles() = 0;

    // The viewer address `id`: its own row, or else the first address of the analysis `id`.
    virtual Lookup<ViewerLink> viewerLink(const std::string& id) = 0;
    virtual Status addViewerLink(const ViewerLink& link) = 0;
    // Revokes every address of the analysis, its first one included.
    virtual Status revokeViewerLinks(const std::string& analysisId) = 0;
    // The newest address of each of these analyses that is not revoked, by analysis id.
    virtual Result<std::map<std::string, ViewerLink>> newestViewerLinks(
        const std::vector<std::string>& analysisIds) = 0;

    virtual Status storeSession(std::int64_t accountId, const std::string& digest, std::int64_t expires) = 0;
    virtual Lookup<Account> accountBySession(const std::string& digest, std::int64_t now) = 0;
    // Clean-ups say when the database did not do them: a session that was not dropped still signs in.
    virtual Status dropSession(const std::string& digest) = 0;
    virtual Status dropExpired(std::int64_t now) = 0;

    // The sign-in throttle's state, shared by every instance on the store. `changeThrottle`
    // reads the key's track (empty when there is none), lets `change` alter it and stores it
    // back in one transaction, so that failures counted by two instances at once both count.
    virtual Status changeThrottle(const std::string& key,
                                  const std::function<void(ThrottleTrack&)>& change) = 0;
    // The latest end of a wait among these keys; 0 when none has one.
    virtual Result<double> throttledUntil(const std::string& key1, const std::string& key2) = 0;
    virtual Status dropThrottle(const std::string& key) = 0;
    // Drops the tracks whose wait has ended by `now` and whose newest failure is before `oldest`.
    virtual Status forgetThrottle(double now, double oldest) = 0;
};

}  // namespace kzc::server
