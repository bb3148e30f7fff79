#include "test_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace kzc::server_test {
namespace {

// curl may deliver a body in several pieces, so each is appended. Returning a count other than
// size * n would make curl abort the transfer with a write error.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// curl passes one whole header line per call, not null-terminated, so the string is built from the
// length. The blank line that ends the headers is dropped; the status line is kept with the rest.
size_t collectHeader(char* data, size_t size, size_t n, void* out) {
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(line);
    return size * n;
}

struct ChunkSource {
    std::size_t left;
};

// Returning 0 tells curl the body is complete. With 100 bytes left and a 64-byte buffer,
// successive calls give 64, 36 and 0.
size_t produce(char* buffer, size_t size, size_t n, void* source) {
    auto* s = static_cast<ChunkSource*>(source);
    size_t give = std::min(size * n, s->left);
    std::fill(buffer, buffer + give, 'x');
    s->left -= give;
    return give;
}

// Takes over the handle and frees it, so a caller must not use it afterwards. An HTTP refusal such
// as 401 is still CURLE_OK here and sets status; a failed connection or a timeout leaves status at
// 0 and fills error.
Reply perform(CURL* curl, const std::string& url, const Headers& headers, long timeoutSeconds = 60) {
    Reply reply;
    curl_slist* list = nullptr;
    // curl copies each string into the list but not the list itself, so it may be freed only after
    // the transfer.
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which do not mix well with threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (const CURLcode done = curl_easy_perform(curl); done == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    else
        reply.error = curl_easy_strerror(done);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// The colon belongs to the prefix, so asking for "Content" does not match "Content-Type". For
// "Retry-After: 4" the 12 characters of "retry-after:" are cut, then the space, leaving "4". A
// missing header and an empty one both give an empty string.
std::string Reply::header(const std::string& name) const {
    const std::string prefix = lower(name) + ":";
    for (const auto& h : headers)
        if (lower(h.substr(0, prefix.size())) == prefix) {
            std::string v = h.substr(prefix.size());
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            return v;
        }
    return {};
}

Reply get(const std::string& url, const Headers& headers, long timeoutSeconds) {
    return perform(curl_easy_init(), url, headers, timeoutSeconds);
}

Reply post(const std::string& url, const std::string& body, const std::string& contentType,
           const Headers& headers, long timeoutSeconds) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    // With the size given, a body may hold zero bytes; otherwise curl would stop at the first one.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    Headers all = headers;
    all.push_back("Content-Type: " + contentType);
    return perform(curl, url, all, timeoutSeconds);
}

Reply postFrom(const std::string& source, const std::string& url, const std::string& body,
               const std::string& contentType) {
    CURL* curl = curl_easy_init();
    // The "host!" prefix makes curl read the rest as a host name or address, not as the name of a
    // network interface.
    const std::string local = "host!" + source;
    curl_easy_setopt(curl, CURLOPT_INTERFACE, local.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    return perform(curl, url, {"Content-Type: " + contentType});
}

Reply postChunked(const std::string& url, std::size_t size, const Headers& headers) {
    CURL* curl = curl_easy_init();
    ChunkSource source{size};
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, produce);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    Headers all = headers;
    // No size is given to curl; this header makes it send chunks until produce returns 0.
    all.push_back("Transfer-Encoding: chunked");
    all.push_back("Content-Type: application/octet-stream");
    return perform(curl, url, all);
}

// Each part ends with a line break, so that the next boundary, or the closing one from body(),
// starts on its own line. Names and values go in unescaped.
Multipart& Multipart::text(const std::string& name, const std::string& value) {
    body_ += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
             "\"\r\n\r\n" + value + "\r\n";
    return *this;
}

Multipart& Multipart::file(const std::string& name, const std::string& fileName, const std::string& content) {
    body_ += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
             "\"; filename=\"" + fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content +
             "\r\n";
    return *this;
}

Multipart& Multipart::nameless(const std::string& value) {
    body_ += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data\r\n\r\n" + value + "\r\n";
    return *this;
}

Multipart appUpload(const std::string& recordFileContent, const std::string& infoName,
                    const std::string& birth) {
    Multipart m;
    m.text("mode", "analysis")
        .text("info_name", infoName)
        .text("info_birth", birth)
        .text("info_health", "14,3")
        .text("info_health_other", "N/A")
        .text("lang", "cn")
        .file("kzi_file", "20250101_李明.kzi", recordFileContent)
        .text("version", "1.0.3");
    return m;
}

std::string loginForm(const std::string& email, const std::string& password) {
    auto escape = [](const std::string& s) {
        // Escaping turns "@" into "%40" and keeps "&" or "=" in a password from splitting the form
        // field.
        char* e = curl_easy_escape(nullptr, s.c_str(), static_cast<int>(s.size()));
        std::string out = e ? e : "";
        curl_free(e);
        return out;
    };
    return "mode=login&member_email=" + escape(email) + "&member_pass=" + escape(password) + "&version=1.0.3";
}

}  // namespace kzc::server_test
