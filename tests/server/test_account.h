// The centre account the service tests sign in with; a test changes the fields its case is about.
#pragma once

#include <string>

#include "server/api/secrets.h"
#include "server/store/store.h"

namespace kzc::server_test {

inline server::Account centreAccount(const std::string& email, const std::string& password, int quota) {
    server::Account a;
    a.email = email;
    a.passHash = server::hashPassword(password).value();
    a.centerName = "第一检测中心";
    a.centerCode = "C-01";
    a.centerType = "school";
    a.memberName = "王老师";
    a.quota = quota;
    return a;
}

}  // namespace kzc::server_test
