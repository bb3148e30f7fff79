// Stored key/value settings: one JSON file in the data folder, written whole on save().
// A corrupt file is reported once, kept aside as "<file>.bad" and read as empty.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace kzc::engine {

class Settings {
  public:
    explicit Settings(std::string path);
    bool hasKey(const std::string& key) const;
    std::string getString(const std::string& key, const std::string& defaultValue = "") const;
    int getInt(const std::string& key, int defaultValue = 0) const;
    float getFloat(const std::string& key, float defaultValue = 0) const;
    void setString(const std::string& key, const std::string& value);
    void setInt(const std::string& key, int value);
    void setFloat(const std::string& key, float value);
    void deleteKey(const std::string& key);
    void deleteAll();
    // Writes the file (temporary file, then rename); false and a log line on failure.
    bool save();
    const std::string& path() const { return path_; }

  private:
    struct Value {
        enum class Kind { String, Int, Float } kind = Kind::String;
        std::string s;
        long long i = 0;
        double f = 0;
    };
    void load();
    std::string path_;
    std::map<std::string, Value> values_;
};

// Writes `bytes` to `path` whole (platform/files: a temporary file in the same folder, synced,
// then renamed); false and the reason in `error` on failure.
bool writeFileWhole(const std::string& path, const std::string& bytes, std::string* error = nullptr);
// The most a settings, scene, configuration or script file may hold: each is a few hundred
// kilobytes at most.
inline constexpr std::size_t kTextFileLimit = std::size_t{16} << 20;
// Reads a whole file of at most kTextFileLimit bytes; none when it cannot be read (logged unless
// the file does not exist).
std::optional<std::string> readFileWhole(const std::string& path);
// Moves a bad file aside as "<path>.bad" (or "<path>.bad.N" when that exists); returns the new path.
std::string keepAside(const std::string& path);

}  // namespace kzc::engine
