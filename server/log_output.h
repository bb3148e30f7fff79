// Where the service's log lines go and in what form: text lines on standard error (the
// default), one JSON object a line on standard error (--log-format json), or, when standard
// error is the systemd journal, journal entries whose fields are the JSON object's. Every line
// is a record: a free-text line of the debug log is the event "message" with its text in "msg";
// each answered request is the event "request". Records carry no path, header or body, so no
// password, token, viewer id or key reaches them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/base/result.h"

namespace kzc::server {

enum class LogFormat { Text, Json };
Result<LogFormat> parseLogFormat(std::string_view text);

struct LogRecord {
    std::chrono::system_clock::time_point time;
    LogLevel level = LogLevel::Info;
    std::string event;      // "message", "request"
    std::string requestId;  // "" outside a request
    std::string msg;
    // A request's, else empty or 0.
    std::string client;
    std::string method;
    std::string route;  // the template ("/viewer/{id}"), never the path
    int status = 0;
    double seconds = 0;
};

// "2026-12-29T18:35:56.123Z"
std::string utcMillis(std::chrono::system_clock::time_point time);
// One line, without its line end.
std::string jsonLine(const LogRecord& record);
// "NAME=value" for sd_journal_send: MESSAGE and PRIORITY, and KZC_EVENT, KZC_REQUEST_ID, ... for
// the record's fields.
std::vector<std::string> journalFields(const LogRecord& record);
// The text line of a request record.
std::string requestText(const LogRecord& record);

// Whether standard error is the journal (systemd's JOURNAL_STREAM names its device and inode).
bool stderrIsJournal();

// Sends the debug log's lines through `format`, or to the journal when standard error is it.
// Once, at start, before any thread logs.
void installLogOutput(LogFormat format);
// Writes one record of an answered request in the installed form.
void logRequest(const LogRecord& record);

}  // namespace kzc::server
