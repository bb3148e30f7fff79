// The debug log: single lines at three levels, written to every registered sink.
// Never pass a password or a token value.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kzc {

enum class LogLevel { Info, Warning, Error };

// "info", "warning" or "error", as every log line names its level.
const char* levelName(LogLevel level);

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view line) = 0;
};

class Debug {
  public:
    static void log(std::string_view line) { write(LogLevel::Info, line); }
    static void logWarning(std::string_view line) { write(LogLevel::Warning, line); }
    static void logError(std::string_view line) { write(LogLevel::Error, line); }
    static void write(LogLevel level, std::string_view line);

    static void addSink(std::shared_ptr<LogSink> sink);
    static void removeSink(const std::shared_ptr<LogSink>& sink);
    // Whether lines also go to standard error (on by default; tests and the headless
    // operator switch it off and keep their own sinks).
    static void setStderr(bool on);
};

// A sink that keeps every line; registers itself for its lifetime. For tests.
class CaptureLog {
  public:
    struct Line {
        LogLevel level;
        std::string text;
    };
    CaptureLog();
    ~CaptureLog();
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    std::vector<Line> lines() const;
    std::vector<std::string> texts() const;
    // Number of lines equal to `text`.
    int count(std::string_view text) const;
    // Number of lines containing `part`.
    int countContaining(std::string_view part) const;
    bool contains(std::string_view part) const { return countContaining(part) > 0; }
    void clear();

  private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
};

// A log file's line prefix: the UTC time to the millisecond, "2026-01-05T08:30:00.250Z".
std::string logTimestamp(std::chrono::system_clock::time_point at);

// A sink that appends every line to a file, each after its time ("STAMP [level] line"); the file
// is created readable by its owner only; past `maxBytes` the file is moved to "PATH.1"
// (one older file is kept) and a new one begun.
inline constexpr std::uintmax_t kLogFileMaxBytes = 4u << 20;
std::shared_ptr<LogSink> makeFileLogSink(const std::string& path, std::uintmax_t maxBytes = kLogFileMaxBytes);

}  // namespace kzc
