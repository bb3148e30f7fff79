// Where the store lives, as given by `--database`: "sqlite:DIR" (the data folder, whose
// service.db holds the store) or a PostgreSQL connection string ("postgresql://…" or
// "postgres://…"), taken apart at once so that its password never reaches a message.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "server/store/postgres_address.h"
#include "server/store/store.h"

namespace kzc::server {

struct StoreAddress {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    std::filesystem::path folder;  // SQLite: the data folder
    PostgresAddress postgres;      // PostgreSQL: the address taken apart
    // The address fit for a log line or a message: a PostgreSQL password is replaced by "***".
    std::string printable() const;
};

Result<StoreAddress> parseStoreAddress(const std::string& text);

// Opens the store and brings its schema to the current version.
Result<std::unique_ptr<Store>> openStore(const StoreAddress& address);

}  // namespace kzc::server
