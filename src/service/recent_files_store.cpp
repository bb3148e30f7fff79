// Stores the analysed-subject list in the stored setting "recentFileList".
#include "platform/engine/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/json/json.h"
#include "service/analysis_request.h"

namespace kzc::service {

namespace {

// Stand-in until the shell's own store is available: the list's compact object-to-JSON form,
// written to storage at once.
void storeRecentFileList(const std::vector<shell::RecentFiles>& list) {
    json::Json files = json::Json::array();
    for (const auto& row : list) {
        json::Json entry = json::Json::object();
        entry["Name"] = row.Name;
        entry["Date"] = row.Date;
        entry["State"] = row.State;
        files.push_back(std::move(entry));
    }
    json::Json wrapper = json::Json::object();
    wrapper["files"] = std::move(files);
    auto& settings = engine::Engine::current().settings();
    settings.SetString("recentFileList", json::toCompact(wrapper));
    if (!settings.Save()) engine::Debug::Log("recentFileList not stored");
}

}  // namespace

void AnalysisRequest::SaveRecentFiles(const std::vector<shell::RecentFiles>& list) {
    storeRecentFileList(list);
}

}  // namespace kzc::service
