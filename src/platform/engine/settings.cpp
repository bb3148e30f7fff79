#include "platform/engine/settings.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <fcntl.h>

#include "platform/engine/debug_log.h"
#include "platform/json/json.h"

namespace kzc::engine {

namespace fs = std::filesystem;

bool writeFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto failWith = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    };
    if (fd < 0) return failWith("cannot create file");
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith("cannot write file");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return failWith("cannot flush file");
    if (::close(fd) != 0) {
        fd = -1;
        return failWith("cannot close file");
    }
    fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) return failWith("cannot rename file");
    return true;
}

std::optional<std::string> readFileWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

std::string keepAside(const std::string& path) {
    std::string target = path + ".bad";
    for (int n = 2; fs::exists(target); ++n) target = path + ".bad." + std::to_string(n);
    std::error_code ec;
    fs::rename(path, target, ec);
    return target;
}

Settings::Settings(std::string path) : path_(std::move(path)) { load(); }

void Settings::load() {
    values_.clear();
    if (!fs::exists(path_)) return;
    auto text = readFileWhole(path_);
    auto parsed = text ? json::parse(*text) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
        std::string aside = keepAside(path_);
        Debug::Log("Stored settings are unreadable and were kept aside as " + aside + "; starting empty");
        return;
    }
    for (auto& [key, v] : parsed->items()) {
        Value val;
        if (v.is_string()) {
            val.s = v.get<std::string>();
        } else if (v.is_number_integer()) {
            val.kind = Value::Kind::Int;
            val.i = v.get<long long>();
        } else if (v.is_number()) {
            val.kind = Value::Kind::Float;
            val.f = v.get<double>();
        } else {
            continue;
        }
        values_[key] = val;
    }
}

bool Settings::HasKey(const std::string& key) const { return values_.count(key) > 0; }

std::string Settings::GetString(const std::string& key, const std::string& defaultValue) const {
    auto it = values_.find(key);
    return it != values_.end() && it->second.kind == Value::Kind::String ? it->second.s : defaultValue;
}

int Settings::GetInt(const std::string& key, int defaultValue) const {
    auto it = values_.find(key);
    return it != values_.end() && it->second.kind == Value::Kind::Int ? static_cast<int>(it->second.i)
                                                                      : defaultValue;
}

float Settings::GetFloat(const std::string& key, float defaultValue) const {
    auto it = values_.find(key);
    return it != values_.end() && it->second.kind == Value::Kind::Float ? static_cast<float>(it->second.f)
                                                                        : defaultValue;
}

void Settings::SetString(const std::string& key, const std::string& value) {
    Value v;
    v.s = value;
    values_[key] = v;
}

void Settings::SetInt(const std::string& key, int value) {
    Value v;
    v.kind = Value::Kind::Int;
    v.i = value;
    values_[key] = v;
}

void Settings::SetFloat(const std::string& key, float value) {
    Value v;
    v.kind = Value::Kind::Float;
    v.f = value;
    values_[key] = v;
}

void Settings::DeleteKey(const std::string& key) { values_.erase(key); }
void Settings::DeleteAll() { values_.clear(); }

bool Settings::Save() {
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
    fs::create_directories(fs::path(path_).parent_path(), ec);
    std::string error;
    if (!writeFileWhole(path_, json::toIndented(j), &error)) {
        Debug::Log("Stored settings could not be written: " + error);
        return false;
    }
    return true;
}

}  // namespace kzc::engine
