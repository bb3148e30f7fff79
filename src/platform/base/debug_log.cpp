/*
 * Sends each log entry to stderr and to every installed sink. Debug::write turns the text into a
 * single line, copies the sink list from the shared registry under its lock, and calls the sinks
 * after releasing it. Since several threads may then reach a sink together, both sinks here guard
 * their own state with a mutex. One keeps lines in memory for as long as its CaptureLog lives; the
 * other appends timestamped lines to a file of limited size and moves a full file aside.
 */
#include "platform/base/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace kzc {

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    // Reached only by a value outside the enumerators. With no default label, the compiler can
    // warn when a new level lacks a case.
    return "info";
}

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    bool toStderr = true;
};

// A local static is built on first use, and thread-safely, so logging works even during the static
// initialization of other source files.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void Debug::write(LogLevel level, std::string_view text) {
    // One entry, one line: line breaks inside it (an HTML error page) are written escaped.
    std::string escaped;
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        escaped.reserve(text.size() + 16);
        for (char c : text) {
            if (c == '\n')
                escaped += "\\n";
            else if (c == '\r')
                escaped += "\\r";
            else
                escaped += c;
        }
        // The view now points into escaped, which is why that string is declared outside this
        // block.
        text = escaped;
    }
    const std::string_view line = text;
    auto& r = registry();
    std::vector<std::shared_ptr<LogSink>> sinks;
    bool toStderr = false;
    {
        // The lock covers only the copying. A sink that logs or changes the sink list would
        // otherwise deadlock on this mutex. The copied shared pointers also keep a sink alive if
        // it is removed meanwhile, so it may still receive this one line.
        std::lock_guard lock(r.mutex);
        sinks = r.sinks;
        toStderr = r.toStderr;
    }
    if (toStderr) {
        // A string_view need not end in a null character, so the length is passed as the
        // precision.
        std::fprintf(stderr, "[%s] %.*s\n", levelName(level), static_cast<int>(line.size()), line.data());
    }
    for (auto& s : sinks) s->write(level, line);
}

// The sink must not be null, because write calls it untested. One added twice gets each line
// twice.
void Debug::addSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(registry().mutex);
    registry().sinks.push_back(std::move(sink));
}

// Matches by pointer and removes every copy of it; an unknown sink changes nothing.
void Debug::removeSink(const std::shared_ptr<LogSink>& sink) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks.erase(std::remove(r.sinks.begin(), r.sinks.end(), sink), r.sinks.end());
}

void Debug::setStderr(bool on) {
    std::lock_guard lock(registry().mutex);
    registry().toStderr = on;
}

struct CaptureLog::Sink : LogSink {
    mutable std::mutex mutex;
    std::vector<Line> lines;
    void write(LogLevel level, std::string_view line) override {
        std::lock_guard lock(mutex);
        lines.push_back({level, std::string(line)});
    }
};

// The registry shares ownership of the sink, so a write still in progress while this object is
// destroyed has a live sink to write to.
CaptureLog::CaptureLog() : sink_(std::make_shared<Sink>()) {
    Debug::addSink(sink_);
}
CaptureLog::~CaptureLog() {
    Debug::removeSink(sink_);
}

std::vector<CaptureLog::Line> CaptureLog::lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
}

std::vector<std::string> CaptureLog::texts() const {
    std::vector<std::string> out;
    for (auto& l : lines()) out.push_back(l.text);
    return out;
}

// Compares the whole line as stored, after escaping: a logged line break must be searched for as a
// backslash and an n.
int CaptureLog::count(std::string_view text) const {
    int n = 0;
    for (auto& l : lines()) n += l.text == text ? 1 : 0;
    return n;
}

// Counts lines, not occurrences, so a line that holds the part twice adds 1. An empty part matches
// every line.
int CaptureLog::countContaining(std::string_view part) const {
    int n = 0;
    for (auto& l : lines()) n += l.text.find(part) != std::string::npos ? 1 : 0;
    return n;
}

void CaptureLog::clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->lines.clear();
}

namespace {

// A file's first open makes it readable by its owner only: the log names children.
void createPrivate(const std::string& path) {
    // The mode applies only when this call creates the file, so it must run before the ofstream
    // opens the path and creates it with wider default permissions. An existing file keeps its
    // mode and contents.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// Appends to `path`; a line that would take it past `maxBytes` first moves it to `path`.1
// (replacing the older one) and begins a new one, so the two together never hold more than twice that.
struct FileSink : LogSink {
    std::mutex mutex;
    std::string path;
    std::uintmax_t maxBytes;
    std::uintmax_t size = 0;
    std::ofstream out;
    FileSink(std::string p, std::uintmax_t max) : path(std::move(p)), maxBytes(max) {
        std::error_code ec;
        size = std::filesystem::file_size(path, ec);
        // On failure file_size returns the largest value of its type, which would force a rotation
        // below; a missing file must count as empty.
        if (ec) size = 0;
        if (size >= maxBytes) {
            rotate();
        } else {
            open();
        }
    }
    void open() {
        createPrivate(path);
        out.open(path, std::ios::app);
    }
    // The stream has to be closed first, since opening one that is already open fails. The new
    // file goes through open, so it is private too.
    void rotate() {
        out.close();
        std::error_code ec;
        std::filesystem::rename(path, path + ".1", ec);
        open();
        size = 0;
    }
    void write(LogLevel level, std::string_view line) override {
        std::lock_guard lock(mutex);
        const std::string stamp = logTimestamp(std::chrono::system_clock::now());
        // The sum below counts the whole written line: a 24-character stamp, a space, the name,
        // four characters for the brackets, space and line break, then the text. An info line of
        // 10 characters makes 43.
        const char* name = levelName(level);
        // "STAMP [name] line\n"
        const std::uintmax_t bytes =
            stamp.size() + 1 + std::char_traits<char>::length(name) + 4 + line.size();
        // With a limit of 100, a line of 43 bytes stays in a file of 57 but rotates one of 58. An
        // empty file is never rotated here, so a line longer than the limit is written whole.
        if (size > 0 && size + bytes > maxBytes) rotate();
        out << stamp << " [" << name << "] " << line << '\n';
        // Flushed line by line, so entries already written are not lost in the stream's buffer if
        // the process dies.
        out.flush();
        size += bytes;
    }
};
}  // namespace

std::string logTimestamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto millis = duration_cast<milliseconds>(at.time_since_epoch()).count();
    // Splits the time into whole seconds and a remainder: 1500 ms gives second 1 and .500 in the
    // text.
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[96];  // room for any int the fields could hold
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions. The final Z marks UTC,
    // which gmtime_r delivers.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis % 1000));
    return text;
}

std::shared_ptr<LogSink> makeFileLogSink(const std::string& path, std::uintmax_t maxBytes) {
    return std::make_shared<FileSink>(path, maxBytes);
}

}  // namespace kzc
