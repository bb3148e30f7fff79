// Backup and restore of a whole store into a folder. SQLite: a copy of the database made with
// SQLite's online backup (consistent while the service runs) and the record files its rows
// name. PostgreSQL: one pg_dump archive, restored with pg_restore. A restore goes only into an
// empty store; it never writes over one that holds data.
#pragma once

#include <filesystem>

#include "platform/base/result.h"
#include "server/store/store_address.h"

namespace kzc::server {

// The folder must not exist yet or be empty.
Status backupStore(const StoreAddress& from, const std::filesystem::path& folder);
Status restoreStore(const std::filesystem::path& folder, const StoreAddress& into);

}  // namespace kzc::server
