// The service's HTML pages. Base paths end in "/"; every value shown is escaped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "server/store/store.h"

namespace kzc::server {

std::string homePage(const std::string& basePath);
std::string signInPage(const std::string& basePath, const std::string& error);
// `links`: each analysis's newest address that is not revoked; one that has expired by `now`
// (after `viewerTtlSeconds`) is shown as such.
std::string analysisListPage(const std::string& basePath, const Account& account,
                             const std::vector<AnalysisRow>& rows,
                             const std::map<std::string, ViewerLink>& links, std::int64_t now,
                             std::int64_t viewerTtlSeconds);
// The page of a viewer address that has expired or was revoked: how to see the result again.
std::string linkGonePage(const std::string& basePath);
// The result page of one analysis from its stored result text.
// `timeZone`: the account's setting ("+08:00"); empty: the service machine's.
std::string viewerPage(const AnalysisRow& row, const json::Json& result, const std::string& timeZone = "");

}  // namespace kzc::server
