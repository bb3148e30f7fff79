/*
 * Holds the recent-file list in memory and mirrors it to a JSON file. Start loads the stored rows,
 * and AddRecentFile changes the list and rewrites the whole file straight away. The list has to be
 * loaded before the first addition, because a save writes what is in memory over whatever the file
 * held. Text that does not parse and writes that fail are logged rather than raised.
 */
#include "shell/recent_file_manager.h"

#include <ctime>
#include <filesystem>

#include "platform/base/debug_log.h"
#include "platform/engine/engine.h"
#include "platform/engine/settings.h"

namespace kzc::shell {

std::string sortableLocalTime(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Digits only, so the process locale cannot change the text.
    char text[32];
    // The text takes 19 characters and a terminator, so 32 bytes are enough. Fixed-width fields
    // from year down to second make text order follow clock order.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

json::Json RecentFileManager::Wrapper::toJson() const {
    json::Json rows = json::Json::array();
    for (const auto& f : files) {
        json::Json row = json::Json::object();
        row["filePath"] = f.filePath;
        row["fileName"] = f.fileName;
        row["savedTime"] = f.savedTime;
        rows.push_back(std::move(row));
    }
    json::Json out = json::Json::object();
    out["files"] = std::move(rows);
    return out;
}

std::optional<RecentFileManager::Wrapper> RecentFileManager::Wrapper::fromJson(const json::Json& j) {
    if (!j.is_object() || !j.contains("files") || !j["files"].is_array()) return std::nullopt;
    Wrapper w;
    for (const auto& row : j["files"]) {
        if (!row.is_object()) continue;
        auto member = [&](const char* key) {
            // A missing or non-string member reads as an empty string, and the row is still kept.
            return row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
        };
        w.files.push_back({member("filePath"), member("fileName"), member("savedTime")});
    }
    return w;
}

std::string RecentFileManager::recentFilePath() const {
    return (std::filesystem::path(engine::Engine::current().application().persistentDataPath) /
            "recent_files.json")
        .string();
}

void RecentFileManager::Start() {
    LoadRecentFiles();
}

void RecentFileManager::LoadRecentFiles() {
    std::string path = recentFilePath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    auto text = engine::readFileWhole(path);
    auto doc = text ? json::parse(*text) : std::nullopt;
    // Reached both when the file cannot be read and when its text does not parse; only in the
    // second case is there text, and only then is the file moved aside.
    if (!doc) {
        // Not lost: the file moves aside, so the next start reads a clean store and logs nothing.
        std::string aside = text ? engine::keepAside(path) : std::string();
        kzc::Debug::log("recent_files.json is not JSON" +
                        (aside.empty() ? std::string() : "; kept as " + aside) + "; read as empty");
        recentFiles.clear();
        return;
    }
    auto wrapper = Wrapper::fromJson(*doc);
    recentFiles = wrapper ? std::move(wrapper->files) : std::vector<RecentFile>();
}

void RecentFileManager::AddRecentFile(const std::string& path) {
    // Dropping the same path first makes a repeated addition move its row to the front with a new
    // time instead of listing it twice.
    std::erase_if(recentFiles, [&](const RecentFile& f) { return f.filePath == path; });
    recentFiles.insert(recentFiles.begin(),
                       {path, std::filesystem::path(path).filename().string(),
                        sortableLocalTime(now ? now() : engine::Engine::current().application().wallNow())});
    // An addition grows the list by one row at most, so removing one is enough: a full list of 6
    // becomes 7 and loses its oldest.
    if (recentFiles.size() > static_cast<std::size_t>(MaxRecentFiles)) recentFiles.pop_back();
    SaveRecentFiles();
}

void RecentFileManager::SaveRecentFiles() {
    std::string error;
    if (!engine::writeFileWhole(recentFilePath(), json::toIndented(Wrapper{recentFiles}.toJson()), &error)) {
        kzc::Debug::log("recent_files.json could not be written: " + error);
    }
}

}  // namespace kzc::shell
