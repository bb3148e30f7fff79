/*
 * Writes log records as text, as JSON lines or as journal entries. installLogOutput picks the form
 * and keeps it in gOutput; for the two structured forms it also turns off the debug log's own
 * standard error output and adds StructuredSink, which makes a "message" record of each line.
 * Answered requests come in through logRequest, which follows the same choice. jsonLine and
 * journalFields turn a record into its output and must be kept in step when a field is added.
 */
#include "server/log_output.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/json/json.h"
#include "server/http/request_id.h"

namespace kzc::server {
namespace {

enum class Output { Text, Json, Journal };
std::atomic<Output> gOutput{Output::Text};
// libsystemd is loaded only when the journal is the output, so that other starts (and
// `--help`) do not load it and what it links.
using JournalSend = decltype(&sd_journal_sendv);
// writeJournal calls this without a check, so gOutput may become Journal only when it is set.
JournalSend gJournalSend = nullptr;

// The library is never closed, as the returned pointer leads into it. Null when the library or the
// symbol cannot be found.
JournalSend loadJournal() {
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    return reinterpret_cast<JournalSend>(dlsym(library, "sd_journal_sendv"));
}

// syslog's priorities, as the journal takes them.
int priorityOf(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return 6;
        case LogLevel::Warning:
            return 4;
        case LogLevel::Error:
            return 3;
    }
    return 6;
}

// Rounds to whole microseconds and returns milliseconds: 0.0123456 s becomes 12346, then 12.346.
double milliseconds(double seconds) {
    return std::round(seconds * 1e6) / 1e3;
}

void writeStderr(const std::string& line) {
    // One write a line, so that lines of different threads never interleave.
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

void writeJournal(const LogRecord& record) {
    const std::vector<std::string> fields = journalFields(record);
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    // Each part points into a string of `fields`, which therefore has to outlive the send. The
    // cast is needed because iovec has no const form; the data is only read.
    for (const auto& f : fields) parts.push_back({const_cast<char*>(f.data()), f.size()});
    gJournalSend(parts.data(), static_cast<int>(parts.size()));
}

LogRecord messageRecord(LogLevel level, std::string_view line) {
    LogRecord r;
    r.time = std::chrono::system_clock::now();
    r.level = level;
    r.event = "message";
    // Taken from the thread that runs the sink, so a line logged while that thread holds a
    // RequestIdScope carries its request's id.
    r.requestId = currentRequestId();
    r.msg = std::string(line);
    return r;
}

struct StructuredSink : LogSink {
    void write(LogLevel level, std::string_view line) override {
        const LogRecord r = messageRecord(level, line);
        // The sink is installed only for the two structured forms, so whatever is not Journal is
        // JSON.
        if (gOutput.load() == Output::Journal)
            writeJournal(r);
        else
            writeStderr(jsonLine(r));
    }
};

}  // namespace

Result<LogFormat> parseLogFormat(std::string_view text) {
    if (text == "text") return LogFormat::Text;
    if (text == "json") return LogFormat::Json;
    return fail("--log-format is text or json, not " + std::string(text));
}

std::string utcMillis(std::chrono::system_clock::time_point time) {
    // Cuts to whole milliseconds, then splits them: 1500 gives second 1 and ".500", so
    // "1970-01-01T00:00:01.500Z".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string jsonLine(const LogRecord& record) {
    json::Json j = json::Json::object();
    j["time"] = utcMillis(record.time);
    j["level"] = levelName(record.level);
    j["event"] = record.event;
    if (!record.requestId.empty()) j["request_id"] = record.requestId;
    if (!record.msg.empty()) j["msg"] = record.msg;
    if (!record.client.empty()) j["client"] = record.client;
    if (!record.method.empty()) j["method"] = record.method;
    if (!record.route.empty()) j["route"] = record.route;
    // Status 0 marks a record that is not a request's. The duration depends on the status and not
    // on its own value, so a request that took 0 s still shows one.
    if (record.status != 0) {
        j["status"] = record.status;
        j["duration_ms"] = milliseconds(record.seconds);
    }
    return json::toCompact(j);
}

std::string requestText(const LogRecord& record) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f ms", milliseconds(record.seconds));
    return "request " + record.requestId + " " + record.method + " " + record.route + " " +
           std::to_string(record.status) + " " + duration + " from " + record.client;
}

std::vector<std::string> journalFields(const LogRecord& record) {
    std::vector<std::string> f;
    // The journal's readers show MESSAGE by default, so a request gets the same sentence there as
    // in the text form.
    f.push_back("MESSAGE=" + (record.event == "request" ? requestText(record) : record.msg));
    f.push_back("PRIORITY=" + std::to_string(priorityOf(record.level)));
    f.push_back("KZC_EVENT=" + record.event);
    if (!record.requestId.empty()) f.push_back("KZC_REQUEST_ID=" + record.requestId);
    if (!record.client.empty()) f.push_back("KZC_CLIENT=" + record.client);
    if (!record.method.empty()) f.push_back("KZC_METHOD=" + record.method);
    if (!record.route.empty()) f.push_back("KZC_ROUTE=" + record.route);
    if (record.status != 0) {
        f.push_back("KZC_STATUS=" + std::to_string(record.status));
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.3f", milliseconds(record.seconds));
        f.push_back(std::string("KZC_DURATION_MS=") + duration);
    }
    return f;
}

// The variable is inherited by child processes even when their standard error is redirected, so
// its presence proves nothing: its device and inode must match those of descriptor 2.
bool stderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat st {};
    if (fstat(2, &st) != 0) return false;
    return static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

// The journal takes precedence over `format`, which counts only when standard error is something
// else.
void installLogOutput(LogFormat format) {
    const bool journal = stderrIsJournal();
    if (journal) gJournalSend = loadJournal();
    // Without libsystemd the journal still takes standard error: JSON lines then.
    Output output = format == LogFormat::Json ? Output::Json : Output::Text;
    if (journal) output = gJournalSend ? Output::Journal : Output::Json;
    // Stored before the sink is added, since the sink reads it for each line.
    gOutput.store(output);
    if (output == Output::Text) return;
    // Otherwise each line would appear twice, once from the debug log itself and once from the
    // sink.
    Debug::setStderr(false);
    Debug::addSink(std::make_shared<StructuredSink>());
}

// Only the text form passes through the debug log. The other two write directly, because the sink
// would turn the request into a "message" record and lose its separate fields.
void logRequest(const LogRecord& record) {
    switch (gOutput.load()) {
        case Output::Text:
            Debug::write(record.level, requestText(record));
            return;
        case Output::Json:
            writeStderr(jsonLine(record));
            return;
        case Output::Journal:
            writeJournal(record);
            return;
    }
}

}  // namespace kzc::server
