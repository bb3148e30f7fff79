// Where the store lives, as given by `--database`: "sqlite:DIR" (the data folder, whose
// service.db holds the store) or a PostgreSQL connection string ("postgresql://…" or
// "postgres://…"). A password is never taken from the address in logs: printable() drops it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "server/store/store.h"

namespace kzc::server {

struct StoreAddress {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    std::filesystem::path folder;  // SQLite: the data folder
    std::string connection;        // PostgreSQL: the connection string as given
    // The address fit for a log line or a message: a PostgreSQL password is replaced by "***".
    std::string printable() const;
};

Result<StoreAddress> parseStoreAddress(const std::string& text);

// Opens the store and brings its schema to the current version.
Result<std::unique_ptr<Store>> openStore(const StoreAddress& address);

}  // namespace kzc::server
