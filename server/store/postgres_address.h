// A PostgreSQL address ("postgresql://user:password@host:port/db?key=value"), taken apart here
// before libpq or a client program sees any of it: the password is kept on its own and handed
// over apart from the rest (a connection parameter, PGPASSWORD), so that no message that quotes
// the address, ours or libpq's, can carry it. A fault is named by the part it is in, never by
// quoting the address.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace kzc::server {

struct PostgresAddress {
    // libpq connection keywords and their decoded values, in the address's order, without the
    // password.
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string password;         // decoded; empty when the address holds none
    std::string passwordAsGiven;  // as written in the address, percent-encoding and all

    // The address for a message: the parameters as keyword=value words, the password as "***".
    std::string printable() const;
    // keyword='value' words for a client program's --dbname, without the password.
    std::string keywordText() const;
    // `message` with every copy of the password, decoded or as given, replaced by "***".
    std::string scrubbed(std::string message) const;
};

Result<PostgresAddress> parsePostgresAddress(std::string_view text);

}  // namespace kzc::server
