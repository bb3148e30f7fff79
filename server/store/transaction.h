// A database transaction that ends with its scope: committed when commit() succeeded, rolled back
// on every other way out, so that no early return can leave a connection inside a transaction.
#pragma once

#include <functional>
#include <utility>

namespace kzc::server {

class Transaction {
  public:
    // Sends one statement of the transaction's end ("COMMIT", "ROLLBACK"); true when it succeeded.
    using Run = std::function<bool(const char* sql)>;

    // `begun`: whether the caller's BEGIN succeeded. A transaction that did not begin ends with
    // nothing sent.
    Transaction(Run run, bool begun) : run_(std::move(run)), open_(begun) {}
    ~Transaction() { rollback(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    explicit operator bool() const { return open_; }

    // Sends COMMIT. When it fails the transaction counts as still open: the database's error can be
    // read before the rollback, which comes at the end of the scope or from rollback().
    bool commit() {
        if (!open_) return false;
        if (!run_("COMMIT")) return false;
        open_ = false;
        return true;
    }
    // Ends it now, as it would at the end of the scope (for a caller that goes on with the
    // connection, such as one that asks the database afterwards what a failed COMMIT did).
    void rollback() {
        if (!open_) return;
        open_ = false;
        run_("ROLLBACK");
    }

  private:
    Run run_;
    bool open_;
};

}  // namespace kzc::server
