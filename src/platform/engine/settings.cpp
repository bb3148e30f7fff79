/*
 * Keeps typed key/value settings in memory and stores them as one JSON object. The constructor
 * loads the file, getters and setters work on values_ alone, and changes reach the disk when
 * save() is called. The free functions do the file access: reads are limited in size, writes
 * replace the whole file, and the scene loader reads through them too.
 */
#include "platform/engine/settings.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "platform/base/debug_log.h"
#include "platform/files/whole_file.h"
#include "platform/json/json.h"

namespace kzc::engine {

namespace fs = std::filesystem;

bool writeFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
    Status st = files::writeFileAtomically(path, bytes);
    if (!st && error) *error = st.error();
    return st.ok();
}

// A file over kTextFileLimit is treated like an unreadable one: logged, and no text returned.
std::optional<std::string> readFileWhole(const std::string& path) {
    auto bytes = files::readWholeFile(path, kTextFileLimit);
    if (!bytes) {
        // A missing file is an ordinary answer; anything else (too large, unreadable) is said.
        std::error_code ec;
        // Passing ec makes a failing check count as "does not exist" instead of throwing.
        if (fs::exists(path, ec)) Debug::log(bytes.error());
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::string keepAside(const std::string& path) {
    std::string target = path + ".bad";
    // With a.json.bad and a.json.bad.2 already there, the target is a.json.bad.3, so earlier
    // copies are not overwritten.
    for (int n = 2; fs::exists(target); ++n) target = path + ".bad." + std::to_string(n);
    std::error_code ec;
    fs::rename(path, target, ec);
    return target;
}

Settings::Settings(std::string path) : path_(std::move(path)) {
    load();
}

void Settings::load() {
    values_.clear();
    // Having no file yet is normal; returning here keeps that case apart from a corrupt file,
    // which is moved aside.
    if (!fs::exists(path_)) return;
    auto text = readFileWhole(path_);
    auto parsed = text ? json::parse(*text) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
        std::string aside = keepAside(path_);
        Debug::log("Stored settings are unreadable and were kept aside as " + aside + "; starting empty");
        return;
    }
    for (auto& [key, v] : parsed->items()) {
        Value val;
        if (v.is_string()) {
            val.s = v.get<std::string>();
        } else if (v.is_number_integer()) {
            // Tested before is_number(), which holds for integers too: 3 becomes Int, 3.5 becomes
            // Float.
            val.kind = Value::Kind::Int;
            val.i = v.get<long long>();
        } else if (v.is_number()) {
            val.kind = Value::Kind::Float;
            val.f = v.get<double>();
        } else {
            // Booleans, null, arrays and objects have no Kind; they are dropped, and the next
            // save() writes the file without them.
            continue;
        }
        values_[key] = val;
    }
}

bool Settings::hasKey(const std::string& key) const {
    return values_.count(key) > 0;
}

std::string Settings::getString(const std::string& key, const std::string& defaultValue) const {
    auto it = values_.find(key);
    return it != values_.end() && it->second.kind == Value::Kind::String ? it->second.s : defaultValue;
}

int Settings::getInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    return it != values_.end() && it->second.kind == Value::Kind::Int ? static_cast<int>(it->second.i)
                                                                      : defaultValue;
}

// Kinds are not converted: after setInt("v", 3), getFloat("v", 1) gives 1.
float Settings::getFloat(const std::string& key, float defaultValue) const {
    auto it = values_.find(key);
    return it != values_.end() && it->second.kind == Value::Kind::Float ? static_cast<float>(it->second.f)
                                                                        : defaultValue;
}

// Replaces the whole Value, so a key may change its kind.
void Settings::setString(const std::string& key, const std::string& value) {
    Value v;
    v.s = value;
    values_[key] = v;
}

void Settings::setInt(const std::string& key, int value) {
    Value v;
    v.kind = Value::Kind::Int;
    v.i = value;
    values_[key] = v;
}

void Settings::setFloat(const std::string& key, float value) {
    Value v;
    v.kind = Value::Kind::Float;
    v.f = value;
    values_[key] = v;
}

void Settings::deleteKey(const std::string& key) {
    values_.erase(key);
}
void Settings::deleteAll() {
    values_.clear();
}

bool Settings::save() {
    json::Json j = json::Json::object();
    for (auto& [key, v] : values_) {
        switch (v.kind) {
            case Value::Kind::String:
                j[key] = v.s;
                break;
            case Value::Kind::Int:
                j[key] = v.i;
                break;
            case Value::Kind::Float:
                j[key] = v.f;
                break;
        }
    }
    std::error_code ec;
    // ec is not looked at: if the folder is still missing, the write below fails and that is
    // reported.
    fs::create_directories(fs::path(path_).parent_path(), ec);
    std::string error;
    if (!writeFileWhole(path_, json::toIndented(j), &error)) {
        Debug::log("Stored settings could not be written: " + error);
        return false;
    }
    return true;
}

}  // namespace kzc::engine
