#include "server/store/postgres_connect.h"

#include <libpq-fe.h>

#include <algorithm>
#include <vector>

namespace kzc::server {

pg_conn* connectPostgres(const PostgresAddress& address) {
    std::vector<const char*> keywords, values;
    bool timeout = false;
    for (const auto& [key, value] : address.parameters) {
        keywords.push_back(key.c_str());
        values.push_back(value.c_str());
        timeout = timeout || key == "connect_timeout";
    }
    if (!address.password.empty()) {
        keywords.push_back("password");
        values.push_back(address.password.c_str());
    }
    if (!timeout) {
        keywords.push_back("connect_timeout");
        values.push_back(kDefaultConnectTimeout);
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    return PQconnectdbParams(keywords.data(), values.data(), 0);
}

std::string postgresError(pg_conn* connection, const PostgresAddress& address) {
    std::string why = PQerrorMessage(connection);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    std::replace(why.begin(), why.end(), '\n', ' ');
    return address.scrubbed(why);
}

}  // namespace kzc::server
