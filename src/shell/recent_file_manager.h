// The recently used record files: at most six paths with the time each was added, newest
// first, kept in "recent_files.json" in the data folder.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/json/json.h"

namespace kzc::shell {

struct RecentFile {
    std::string filePath;
    std::string fileName;
    std::string savedTime;  // local time, "2024-05-01T13:45:30"
};

class RecentFileManager : public engine::BehaviourOf<RecentFileManager> {
  public:
    static constexpr const char* kTypeName = "RecentFileManager";
    static constexpr int MaxRecentFiles = 6;

    struct Wrapper {
        std::vector<RecentFile> files;
        json::Json toJson() const;
        // None when `j` is not an object holding a "files" array of entries.
        static std::optional<Wrapper> fromJson(const json::Json& j);
    };

    std::vector<RecentFile> recentFiles;
    // The clock of `savedTime`: the application's wall clock unless replaced, so that two
    // additions can be told apart.
    std::function<std::chrono::system_clock::time_point()> now;

    std::string recentFilePath() const;
    void Start() override;
    void LoadRecentFiles();
    void AddRecentFile(const std::string& path);
    void SaveRecentFiles();
};

// A time point as local time in the sortable form "2024-05-01T13:45:30".
std::string sortableLocalTime(std::chrono::system_clock::time_point t);

}  // namespace kzc::shell
