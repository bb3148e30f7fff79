#include "server/store/postgres_address.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace kzc::server {
namespace {

// libpq's connection keywords (PostgreSQL 15) that an address may set in its query part.
constexpr std::array<std::string_view, 40> kKeywords{"host",
                                                     "hostaddr",
                                                     "port",
                                                     "dbname",
                                                     "user",
                                                     "password",
                                                     "passfile",
                                                     "channel_binding",
                                                     "connect_timeout",
                                                     "client_encoding",
                                                     "options",
                                                     "application_name",
                                                     "fallback_application_name",
                                                     "keepalives",
                                                     "keepalives_idle",
                                                     "keepalives_interval",
                                                     "keepalives_count",
                                                     "tcp_user_timeout",
                                                     "replication",
                                                     "gssencmode",
                                                     "sslmode",
                                                     "requiressl",
                                                     "sslcompression",
                                                     "sslcert",
                                                     "sslkey",
                                                     "sslpassword",
                                                     "sslrootcert",
                                                     "sslcrl",
                                                     "sslcrldir",
                                                     "sslsni",
                                                     "requirepeer",
                                                     "ssl_min_protocol_version",
                                                     "ssl_max_protocol_version",
                                                     "krbsrvname",
                                                     "gsslib",
                                                     "service",
                                                     "target_session_attrs",
                                                     "load_balance_hosts",
                                                     "sslcertmode",
                                                     "require_auth"};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; `part` names the part of the address in the fault, which never quotes it.
Result<std::string> decoded(std::string_view text, const char* part) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return fail(std::string("the database address has a bad percent-encoding in its ") + part);
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0') return fail(std::string("the database address has a zero byte in its ") + part);
        out += c;
        i += 2;
    }
    return out;
}

bool validPort(std::string_view port) {
    if (port.empty()) return true;  // libpq's default
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

// "host[:port],host[:port]…", a host in brackets for IPv6; into libpq's comma lists.
Status splitHosts(std::string_view hostList, std::string& hosts, std::string& ports) {
    std::size_t start = 0;
    bool first = true;
    bool anyPort = false;
    while (start <= hostList.size()) {
        std::size_t end = start;
        if (end < hostList.size() && hostList[end] == '[') {
            end = hostList.find(']', start);
            if (end == std::string_view::npos)
                return fail("the database address has an unclosed '[' in its host");
            ++end;
        }
        end = hostList.find(',', end);
        if (end == std::string_view::npos) end = hostList.size();
        std::string_view one = hostList.substr(start, end - start);
        std::string_view host = one, port;
        if (!one.empty() && one.front() == '[') {
            const std::size_t close = one.find(']');
            host = one.substr(1, close - 1);
            std::string_view after = one.substr(close + 1);
            if (!after.empty() && after.front() != ':')
                return fail("the database address has text after ']' in its host");
            if (!after.empty()) port = after.substr(1);
            if (host.empty()) return fail("the database address has an empty IPv6 host");
        } else {
            const std::size_t colon = one.find(':');
            if (colon != std::string_view::npos) {
                host = one.substr(0, colon);
                port = one.substr(colon + 1);
            }
            if (host.find_first_of("[]") != std::string_view::npos)
                return fail("the database address has a stray bracket in its host");
        }
        if (!validPort(port)) return fail("the database address has a port that is not 1 to 65535");
        auto host_ = decoded(host, "host");
        if (!host_) return fail(host_.error());
        hosts += (first ? "" : ",") + host_.value();
        ports += (first ? "" : ",") + std::string(port);
        anyPort = anyPort || !port.empty();
        first = false;
        start = end + 1;
    }
    if (!anyPort) ports.clear();
    return Ok{};
}

std::string quotedValue(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

void replaceAll(std::string& text, const std::string& what) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 3))
        text.replace(at, what.size(), "***");
}

}  // namespace

Result<PostgresAddress> parsePostgresAddress(std::string_view text) {
    std::string_view rest;
    for (std::string_view scheme : {"postgresql://", "postgres://"})
        if (text.substr(0, scheme.size()) == scheme) rest = text.substr(scheme.size());
    if (rest.data() == nullptr) return fail("the database address must begin with postgresql://");
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return fail("the database address must not hold spaces or control characters");

    PostgresAddress address;
    std::vector<std::pair<std::string, std::string>> early;  // user, host, port, dbname
    // The credentials end at the last '@' before the path: a password may hold '?' or ':'.
    const std::size_t pathStart = rest.find('/');
    const std::size_t at = rest.substr(0, pathStart).rfind('@');
    if (at != std::string_view::npos) {
        std::string_view credentials = rest.substr(0, at);
        const std::size_t colon = credentials.find(':');
        auto user = decoded(credentials.substr(0, colon), "user name");
        if (!user) return fail(user.error());
        if (!user->empty()) early.emplace_back("user", user.value());
        if (colon != std::string_view::npos) {
            address.passwordAsGiven = std::string(credentials.substr(colon + 1));
            auto password = decoded(address.passwordAsGiven, "password");
            if (!password) return fail(password.error());
            address.password = password.value();
        }
        rest = rest.substr(at + 1);
    }
    const std::size_t hostEnd = rest.find_first_of("/?");
    std::string hosts, ports;
    if (auto ok = splitHosts(rest.substr(0, hostEnd), hosts, ports); !ok) return fail(ok.error());
    if (hosts.find_first_not_of(',') != std::string::npos) early.emplace_back("host", hosts);
    if (!ports.empty()) early.emplace_back("port", ports);
    rest = hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
    if (!rest.empty() && rest.front() == '/') {
        const std::size_t queryStart = rest.find('?');
        auto database =
            decoded(rest.substr(1, queryStart == std::string_view::npos ? queryStart : queryStart - 1),
                    "database name");
        if (!database) return fail(database.error());
        if (!database->empty()) early.emplace_back("dbname", database.value());
        rest = queryStart == std::string_view::npos ? std::string_view() : rest.substr(queryStart);
    }
    address.parameters = std::move(early);
    if (!rest.empty()) {
        std::string_view query = rest.substr(1);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            std::string_view pair = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
            if (pair.empty()) continue;
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos)
                return fail("the database address has a query parameter without '='");
            auto key = decoded(pair.substr(0, equals), "query");
            if (!key) return fail(key.error());
            if (std::find(kKeywords.begin(), kKeywords.end(), key.value()) == kKeywords.end())
                return fail("the database address has an unknown parameter: " + key.value().substr(0, 40));
            auto value = decoded(pair.substr(equals + 1), key.value() == "password" ? "password" : "query");
            if (!value) return fail(value.error());
            // A client key's password would reach pg_dump's command line with the rest.
            if (key.value() == "sslpassword")
                return fail(
                    "the database address must not hold sslpassword: keep the key unencrypted, "
                    "readable by the service alone");
            if (key.value() == "password") {
                address.passwordAsGiven = std::string(pair.substr(equals + 1));
                address.password = value.value();
                continue;
            }
            // A later setting of a keyword replaces an earlier one, as in libpq.
            auto same = std::find_if(address.parameters.begin(), address.parameters.end(),
                                     [&](const auto& p) { return p.first == key.value(); });
            if (same != address.parameters.end())
                same->second = value.value();
            else
                address.parameters.emplace_back(key.value(), value.value());
        }
    }
    return address;
}

std::string PostgresAddress::printable() const {
    std::string out;
    for (const auto& [key, value] : parameters)
        out += (out.empty() ? "" : " ") + key + "=" + quotedValue(value);
    if (!password.empty()) out += std::string(out.empty() ? "" : " ") + "password=***";
    return out.empty() ? "(default PostgreSQL connection)" : out;
}

std::string PostgresAddress::keywordText() const {
    std::string out;
    for (const auto& [key, value] : parameters)
        out += (out.empty() ? "" : " ") + key + "=" + quotedValue(value);
    return out;
}

std::string PostgresAddress::scrubbed(std::string message) const {
    replaceAll(message, password);
    replaceAll(message, passwordAsGiven);
    return message;
}

}  // namespace kzc::server
