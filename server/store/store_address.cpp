/*
 * Reads the text of the --database option into a StoreAddress and opens the store it names. The
 * prefix settles the kind while parsing, and opening branches on that kind alone; either way the
 * caller receives a plain Store pointer that owns the store.
 */
#include "server/store/store_address.h"

#include "platform/files/whole_file.h"
#include "server/store/postgres_store.h"
#include "server/store/sqlite_store.h"

namespace kzc::server {

std::string StoreAddress::printable() const {
    if (kind == Kind::Sqlite) return "sqlite:" + folder.string();
    return postgres.printable();
}

Result<StoreAddress> parseStoreAddress(const std::string& text) {
    StoreAddress address;
    if (text.rfind("sqlite:", 0) == 0) {
        // Drops the seven characters of the prefix: "sqlite:data" leaves the folder "data".
        address.folder = text.substr(7);
        if (address.folder.empty()) return fail("--database sqlite:DIR needs a folder");
        return address;
    }
    if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) {
        address.kind = StoreAddress::Kind::Postgres;
        auto postgres = parsePostgresAddress(text);
        if (!postgres) return fail("--database: " + postgres.error());
        address.postgres = std::move(postgres.value());
        return address;
    }
    return fail("--database takes sqlite:DIR or a postgresql:// address");
}

Result<std::unique_ptr<Store>> openStore(const StoreAddress& address) {
    if (address.kind == StoreAddress::Kind::Postgres) {
        auto store = PostgresStore::open(address.postgres);
        // The store's own error text goes through scrubbed() together with the address, not the
        // address alone.
        if (!store) return fail(address.postgres.scrubbed(address.printable() + ": " + store.error()));
        return std::unique_ptr<Store>(std::move(store.value()));
    }
    // A data folder the service makes itself is its own alone: it holds children's records.
    if (Status made = files::createPrivateFolders(address.folder / "records"); !made)
        return fail("cannot create the data folder " + address.folder.string() + ": " + made.error());
    // SQLite creates a missing database file but not its folder, so this has to follow the
    // folder's creation.
    auto store = SqliteStore::open(address.folder / "service.db", address.folder / "records");
    if (!store) return fail(store.error());
    return std::unique_ptr<Store>(std::move(store.value()));
}

}  // namespace kzc::server
