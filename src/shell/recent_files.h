// One row of the analysed-subject list, and the list as stored.
#pragma once

#include <optional>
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
    friend bool operator==(const RecentFiles&, const RecentFiles&) = default;
};

struct RecentFileList {
    std::vector<RecentFiles> files;
    json::Json toJson() const;
    // None when `j` is not an object with a "files" array of rows.
    static std::optional<RecentFileList> fromJson(const json::Json& j);
};

// The stored-settings value that holds the list, and where a value that cannot be read is kept.
inline constexpr const char* kRecentFileListKey = "recentFileList";
inline constexpr const char* kRecentFileListBadKey = "recentFileList.bad";
// The rows of the first page show this many entries; a longer stored list is read as its newest.
inline constexpr std::size_t kRecentFileRows = 50;

// Wraps the list, writes its compact JSON text to the stored value "recentFileList" and has the
// stored settings written at once.
void SaveRecentFiles(const std::vector<RecentFiles>& list);
// The list held in the stored value, oldest first; empty when there is none. A value that is not
// a list is logged once, moved to "recentFileList.bad" and read as empty.
std::vector<RecentFiles> LoadStoredRecentFiles();

}  // namespace kzc::shell
