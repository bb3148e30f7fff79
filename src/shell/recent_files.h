// One row of the analysed-subject list, and the list as stored.
#pragma once

#include <string>
#include <vector>

#include "platform/json/json.h"

namespace kzc::shell {

struct RecentFiles {
    std::string Name;
    std::string Date;
    std::string State;
    RecentFiles(std::string name, std::string date, std::string state)
        : Name(std::move(name)), Date(std::move(date)), State(std::move(state)) {}
};

struct RecentFileList {
    std::vector<RecentFiles> files;
    json::Json toJson() const;
    // None when `j` is not an object with a "files" array of rows.
    static std::optional<RecentFileList> fromJson(const json::Json& j);
};

}  // namespace kzc::shell
