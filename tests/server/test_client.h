// A small libcurl client for the service tests: raw bodies, so that malformed and oversized
// requests can be sent as they are.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kzc::server_test {

struct Reply {
    long status = 0;    // 0 when no reply came
    std::string error;  // then what went wrong
    std::string body;
    std::vector<std::string> headers;                   // "Name: value" lines
    std::string header(const std::string& name) const;  // first value, case-insensitive name
};

using Headers = std::vector<std::string>;

Reply get(const std::string& url, const Headers& headers = {}, long timeoutSeconds = 60);
Reply post(const std::string& url, const std::string& body, const std::string& contentType,
           const Headers& headers = {}, long timeoutSeconds = 60);
// From a chosen loopback source address ("127.0.0.2"), as another client machine would.
Reply postFrom(const std::string& source, const std::string& url, const std::string& body,
               const std::string& contentType);
// Sends `size` bytes of "x" with Transfer-Encoding: chunked (no length announced).
Reply postChunked(const std::string& url, std::size_t size, const Headers& headers = {});

// A multipart body built part by part.
class Multipart {
  public:
    static constexpr const char* kBoundary = "----kzcTestBoundary7MA4YWxkTrZu0gW";
    Multipart& text(const std::string& name, const std::string& value);
    Multipart& file(const std::string& name, const std::string& fileName, const std::string& content);
    // A part whose Content-Disposition carries no name.
    Multipart& nameless(const std::string& value);
    std::string body() const { return body_ + "--" + kBoundary + "--\r\n"; }
    static std::string contentType() { return std::string("multipart/form-data; boundary=") + kBoundary; }

  private:
    std::string body_;
};

// The upload the app sends, with every text part.
Multipart appUpload(const std::string& recordFileContent, const std::string& infoName = "一中|3|2|7|李明",
                    const std::string& birth = "20120304");
std::string loginForm(const std::string& email, const std::string& password);

}  // namespace kzc::server_test
