// A libpq connection made from an address taken apart: every keyword is passed on its own
// (nothing for libpq to expand), the password among them, and a connection that cannot be
// made gives up after a bounded time instead of waiting on an unreachable host.
#pragma once

#include <string>

#include "server/store/postgres_address.h"

struct pg_conn;

namespace kzc::server {

// Seconds a connection attempt may take when the address does not say.
inline constexpr const char* kDefaultConnectTimeout = "10";

// Never null; PQstatus tells whether it is connected.
pg_conn* connectPostgres(const PostgresAddress& address);
// libpq's last message for the connection, on one line, with the password scrubbed out.
std::string postgresError(pg_conn* connection, const PostgresAddress& address);

}  // namespace kzc::server
