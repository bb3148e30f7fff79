/*
 * Carries one POST request through libcurl, from the caller's Request to an Outcome. create()
 * configures an easy handle with headers, limits and an empty, form or multipart body. While the
 * client drives the handle, static callbacks find the object through their user pointer and store
 * the reply and progress in it. The client collects progress through the take methods and ends
 * with finish() or abortNow(), which turn the stored state into a completion. libcurl holds
 * pointers into the object, so it must keep its address and outlive its time in the multi handle.
 */
#include "platform/http/curl_transfer.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include "platform/http/form_encoding.h"

namespace kzc::http {

namespace {

// A file part's stream: opened when the request is built, owned by the request's mime part,
// closed by libcurl through closeFile when the part is freed.
size_t readFile(char* buffer, size_t size, size_t count, void* arg) {
    auto* file = static_cast<std::FILE*>(arg);
    const size_t got = std::fread(buffer, 1, size * count, file);
    // fread returns 0 both at the end of the file and on an error. Passing a plain 0 for an error
    // would look like a normal end of the part, so the transfer is aborted instead.
    if (got == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
    return got;
}

// Lets libcurl rewind the part when it has to send the body again.
int seekFile(void* arg, curl_off_t offset, int origin) {
    return fseeko(static_cast<std::FILE*>(arg), static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK
                                                                                         : CURL_SEEKFUNC_FAIL;
}

void closeFile(void* arg) {
    std::fclose(static_cast<std::FILE*>(arg));
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A colon, blank or line break in a name would change where the header line is split, so such
// names are refused, as is an empty one.
bool validHeaderName(std::string_view name) {
    return !name.empty() && name.find_first_of(":\r\n \t") == std::string_view::npos;
}

// Returns a view into `text`, so it must not outlive it. " text/html\r\n" gives "text/html", and a
// line of blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// libcurl uses negative values such as -1 for an unknown size; they become 0, which the progress
// code treats as not known.
std::uint64_t nonNegative(curl_off_t value) {
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

}  // namespace

CurlTransfer::CurlTransfer(const CurlLibrary& lib, Request request, std::shared_ptr<RequestControl> control)
    : lib_(lib), request_(std::move(request)), control_(std::move(control)) {}

// The easy handle goes first because it still refers to the mime body and the header list. The
// null checks let this clean up after a setUp() that stopped halfway.
CurlTransfer::~CurlTransfer() {
    if (easy_) lib_.easy_cleanup(easy_);
    if (mime_) lib_.mime_free(mime_);  // closes the file streams
    if (headerList_) lib_.slist_free_all(headerList_);
}

Result<std::unique_ptr<CurlTransfer>> CurlTransfer::create(Request request,
                                                           std::shared_ptr<RequestControl> control) {
    const CurlLibrary* lib = curlLibrary();
    if (!lib) return fail("libcurl is not available");
    std::unique_ptr<CurlTransfer> transfer(new CurlTransfer(*lib, std::move(request), std::move(control)));
    // On failure the half-built transfer is destroyed here, and with it the handles and file
    // streams it already owns.
    if (auto status = transfer->setUp(); !status) return fail(status.error());
    return transfer;
}

Status CurlTransfer::setUp() {
    easy_ = lib_.easy_init();
    if (!easy_) return fail("could not create a transfer");

    lib_.easy_setopt(easy_, CURLOPT_PRIVATE, this);
    // libcurl writes its error text into this member, and finish() reads it back.
    lib_.easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    lib_.easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    lib_.easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    // Other schemes, such as file, are refused even if the URL names one.
    lib_.easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    lib_.easy_setopt(easy_, CURLOPT_USERAGENT, "kzc/" KZC_VERSION);
    // Certificates and host names are always checked.
    lib_.easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    lib_.easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    lib_.easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout.count()));
    lib_.easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connectTimeout.count()));

    lib_.easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    lib_.easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    lib_.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    lib_.easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // The progress callback is called only when this option is switched off.
    lib_.easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    lib_.easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    lib_.easy_setopt(easy_, CURLOPT_XFERINFODATA, this);

    for (const auto& header : request_.headers) {
        // A line break in a value would end the header early and let the rest pass as another
        // header.
        if (!validHeaderName(header.name) || hasLineBreak(header.value))
            return fail("request header \"" + header.name + "\" is not valid");  // the value stays out
        // "Name:" with nothing after it would drop the header; "Name;" sends it empty.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        headerList_ = lib_.slist_append(headerList_, line.c_str());
    }
    // The body goes at once instead of waiting for a "100 Continue" that many servers never send.
    headerList_ = lib_.slist_append(headerList_, "Expect:");
    // The list is used, not copied, so it is freed only in the destructor.
    lib_.easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    if (const auto* form = std::get_if<FormBody>(&request_.body)) return setUpForm(*form);
    if (const auto* multipart = std::get_if<MultipartBody>(&request_.body)) return setUpMultipart(*multipart);
    // Neither a form nor a multipart body: a POST with an explicit length of 0, so libcurl does
    // not look for a body elsewhere.
    lib_.easy_setopt(easy_, CURLOPT_POST, 1L);
    lib_.easy_setopt(easy_, CURLOPT_POSTFIELDS, "");
    lib_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    return Ok{};
}

Status CurlTransfer::setUpForm(const FormBody& form) {
    // Kept in a member because CURLOPT_POSTFIELDS stores only the pointer; a local string would be
    // gone before the transfer runs.
    formText_ = encodeForm(form.fields);
    lib_.easy_setopt(easy_, CURLOPT_POST, 1L);
    lib_.easy_setopt(easy_, CURLOPT_POSTFIELDS, formText_.c_str());
    lib_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formText_.size()));
    return Ok{};
}

Status CurlTransfer::setUpMultipart(const MultipartBody& body) {
    mime_ = lib_.mime_init(easy_);
    if (!mime_) return fail("could not create the multipart body");
    for (const auto& part : body.parts) {
        curl_mimepart* mimePart = lib_.mime_addpart(mime_);
        if (!mimePart || lib_.mime_name(mimePart, part.name.c_str()) != CURLE_OK)
            return fail("could not add the part \"" + part.name + "\"");
        if (!part.isFile) {
            lib_.mime_data(mimePart, part.text.data(), part.text.size());
            continue;
        }
        std::FILE* file = std::fopen(part.filePath.c_str(), "rb");
        if (!file) return fail("cannot open \"" + part.filePath + "\" for the part \"" + part.name + "\"");
        struct stat info {};
        // Opening a directory for reading can succeed, so the type is checked as well. The size
        // found here is the part length announced to libcurl.
        if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
            std::fclose(file);
            return fail("\"" + part.filePath + "\" is not a readable file");
        }
        // On success the mime part owns the stream and closes it through closeFile. Until then it
        // belongs to this function, so each failure path closes it by hand.
        if (lib_.mime_data_cb(mimePart, static_cast<curl_off_t>(info.st_size), &readFile, &seekFile,
                              &closeFile, file) != CURLE_OK) {
            std::fclose(file);
            return fail("could not stream \"" + part.filePath + "\"");
        }
        lib_.mime_filename(mimePart, part.fileName.c_str());
        lib_.mime_type(mimePart, part.contentType.c_str());
    }
    lib_.easy_setopt(easy_, CURLOPT_MIMEPOST, mime_);
    return Ok{};
}

// Receives one header line per call and builds up the reply from them.
size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<CurlTransfer*>(self);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A status line starts a new reply, so the headers of an interim 100 are dropped when the
        // real 200 follows.
        transfer.reply_ = Response{};
        transfer.headersComplete_ = false;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            // For "HTTP/1.1 200 OK" the text after the first space is "200 OK"; from_chars stops
            // at the next space and stores 200.
            const auto code = line.substr(space + 1);
            std::from_chars(code.data(), code.data() + code.size(), transfer.reply_.statusCode);
        }
    } else if (trimmed(line).empty()) {
        // The end of one header block; an interim 1xx reply is followed by the real one.
        if (transfer.reply_.statusCode >= 200) transfer.headersComplete_ = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon only, so "X-Time: 12:30" gives the name "X-Time" and the value
        // "12:30".
        transfer.reply_.headers.push_back(Header{std::string(trimmed(line.substr(0, colon))),
                                                 std::string(trimmed(line.substr(colon + 1)))});
    }
    // Any other count would make libcurl end the transfer with an error.
    return size * count;
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<CurlTransfer*>(self);
    const size_t bytes = size * count;
    // A reply past the limit ends the transfer (libcurl reports a write error) before it can take
    // the process's memory; what arrived up to the limit stays as the partial reply.
    std::string& body = transfer.reply_.body;
    // The min keeps the unsigned subtraction from wrapping below zero. With a limit of 100 and 90
    // bytes held, room is 10: a block of 30 adds 10 bytes, sets the flag and returns 0, which
    // libcurl sees as a failed write.
    const size_t room = transfer.request_.replyLimit - std::min(transfer.request_.replyLimit, body.size());
    if (bytes > room) {
        body.append(data, room);
        transfer.replyTooLarge_ = true;
        return 0;
    }
    body.append(data, bytes);
    return bytes;
}

int CurlTransfer::onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                             curl_off_t ulNow) {
    // Only noted here: callbacks reach the app from poll(), after libcurl has returned.
    auto& transfer = *static_cast<CurlTransfer*>(self);
    // libcurl passes the download figures first, so the parameters are not in the order used here.
    transfer.upload_ = Progress{nonNegative(ulNow), nonNegative(ulTotal)};
    transfer.download_ = Progress{nonNegative(dlNow), nonNegative(dlTotal)};
    return 0;
}

// Compares with the last value taken, so several updates between two polls become one report and
// an unchanged value gives none. Taking a value marks it as reported.
std::optional<Progress> CurlTransfer::takeUploadChange() {
    if (upload_ == reportedUpload_) return std::nullopt;
    reportedUpload_ = upload_;
    return upload_;
}

std::optional<Progress> CurlTransfer::takeDownloadChange() {
    if (download_ == reportedDownload_) return std::nullopt;
    reportedDownload_ = download_;
    return download_;
}

// Brings the figures up to their final values after a successful transfer, since the last progress
// callback may have come before the last bytes. The client calls it before the final progress
// report, while the easy handle still exists.
void CurlTransfer::settleProgress() {
    curl_off_t value = 0;
    if (lib_.easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &value) == CURLE_OK)
        upload_.now = std::max(upload_.now, nonNegative(value));
    // An unknown length comes back as -1 and must not replace a total noted earlier.
    if (lib_.easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &value) == CURLE_OK && value > 0)
        upload_.total = nonNegative(value);
    if (lib_.easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &value) == CURLE_OK)
        download_.now = std::max(download_.now, nonNegative(value));
    if (lib_.easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &value) == CURLE_OK && value > 0)
        download_.total = nonNegative(value);
    // Once the whole reply is in, its length is known even when the server never announced it
    // (a chunked reply), so the last report always reads as complete.
    if (download_.total == 0) download_.total = download_.now;
}

// Separates the two kinds of timeout in finish(). A recorded connect time, a status code or any
// sent bytes is each enough proof of a connection.
bool CurlTransfer::connected() const {
    curl_off_t connectTime = 0;
    lib_.easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connectTime);
    return connectTime > 0 || reply_.statusCode != 0 || upload_.now > 0;
}

// Gives a copy of the reply, possibly with a cut-off body, once the final header block has ended.
// Before that the headers could be incomplete, so nothing is returned.
std::optional<Response> CurlTransfer::replySoFar() const {
    if (!headersComplete_) return std::nullopt;
    return reply_;
}

// Maps libcurl's result to an end state. It reads the easy handle and the stored reply, so it must
// run before the transfer is destroyed.
CurlTransfer::Outcome CurlTransfer::finish(CURLcode code) {
    Outcome outcome;
    // Success means that the exchange completed, whatever the status: a 404 also ends as Finished.
    if (code == CURLE_OK) {
        outcome.completion.state = State::Finished;
        outcome.response = reply_;
        return outcome;
    }
    // The error buffer holds the more specific text but may be empty, in which case the general
    // text for the code is used.
    outcome.completion.failureMessage = errorText_[0] != '\0' ? errorText_ : lib_.easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT && !connected()) {
        // Nothing came back, but the caller still learns which limit ended it: an empty reply.
        outcome.completion.state = State::ConnectionTimedOut;
        outcome.response = Response{};
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        outcome.completion.state = State::TimedOut;
        outcome.response = replySoFar();
    } else {
        // Refused, reset, empty or cut-off replies, TLS failures, unreadable files, replies past
        // the limit: an error, with whatever part of the reply had arrived.
        outcome.completion.state = State::Error;
        outcome.response = replySoFar();
        // libcurl reports only a write error here, because onBody returned 0, so the message is
        // replaced by the real reason.
        if (replyTooLarge_)
            outcome.completion.failureMessage =
                "the reply is larger than " + std::to_string(request_.replyLimit) + " bytes";
    }
    return outcome;
}

// Builds the outcome only; the client has already taken the handle off the multi handle through
// detach().
CurlTransfer::Outcome CurlTransfer::abortNow() {
    Outcome outcome;
    outcome.completion.state = State::Aborted;
    outcome.response = replySoFar();
    return outcome;
}

}  // namespace kzc::http
