/*
 * Stores the list of rows as compact JSON text in one settings value and reads it back. Loading
 * checks the text strictly, and a value that fails is copied to a spare key before the original is
 * deleted, so later loads find no value and return an empty list. Without an engine there are no
 * settings, so saving does nothing and loading returns an empty list.
 */
#include "shell/recent_files.h"

#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"

namespace kzc::shell {

json::Json RecentFileList::toJson() const {
    json::Json rows = json::Json::array();
    for (const auto& f : files) {
        json::Json row = json::Json::object();
        row["Name"] = f.Name;
        row["Date"] = f.Date;
        row["State"] = f.State;
        rows.push_back(std::move(row));
    }
    json::Json out = json::Json::object();
    out["files"] = std::move(rows);
    return out;
}

std::optional<RecentFileList> RecentFileList::fromJson(const json::Json& j) {
    if (!j.is_object() || !j.contains("files") || !j["files"].is_array()) return std::nullopt;
    RecentFileList list;
    for (const auto& row : j["files"]) {
        // One bad row rejects the whole list, so the caller can set the full text aside instead of
        // silently dropping rows.
        if (!row.is_object()) return std::nullopt;
        // An absent or null member gives an empty string, while a member of another type gives
        // nullopt and fails the whole list.
        auto member = [&](const char* key) -> std::optional<std::string> {
            if (!row.contains(key) || row[key].is_null()) return std::string();
            if (!row[key].is_string()) return std::nullopt;
            return row[key].get<std::string>();
        };
        auto name = member("Name"), date = member("Date"), state = member("State");
        if (!name || !date || !state) return std::nullopt;
        list.files.emplace_back(*name, *date, *state);
    }
    return list;
}

void SaveRecentFiles(const std::vector<RecentFiles>& list) {
    if (!engine::Engine::exists()) return;
    auto& settings = engine::Engine::current().settings();
    settings.setString(kRecentFileListKey, json::toCompact(RecentFileList{list}.toJson()));
    settings.save();
}

std::vector<RecentFiles> LoadStoredRecentFiles() {
    if (!engine::Engine::exists()) return {};
    auto& settings = engine::Engine::current().settings();
    if (!settings.hasKey(kRecentFileListKey)) return {};
    std::string text = settings.getString(kRecentFileListKey);
    auto doc = json::parse(text);
    // An object without the list reads as an empty list, as an empty wrapper would.
    if (doc && doc->is_object() && !doc->contains("files")) return {};
    auto list = doc ? RecentFileList::fromJson(*doc) : std::nullopt;
    if (!list) {
        // Never lost: the text moves to a stored value of its own, so it is reported only once.
        std::string aside = kRecentFileListBadKey;
        // Looks for a free key so that text kept earlier is not overwritten: recentFileList.bad
        // first, then recentFileList.bad.1, recentFileList.bad.2 and so on.
        for (int n = 1; settings.hasKey(aside); ++n)
            aside = std::string(kRecentFileListBadKey) + "." + std::to_string(n);
        settings.setString(aside, text);
        settings.deleteKey(kRecentFileListKey);
        settings.save();
        kzc::Debug::log("recentFileList is not a recent-file list; kept as " + aside + " and read as empty");
        return {};
    }
    auto& files = list->files;
    // The newest rows are at the end, so the surplus goes from the front: with 53 stored rows the
    // first 3 are erased.
    if (files.size() > kRecentFileRows) files.erase(files.begin(), files.end() - kRecentFileRows);
    return std::move(files);
}

}  // namespace kzc::shell
