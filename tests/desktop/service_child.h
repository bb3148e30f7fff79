// The stand-in analysis service as a child process on loopback, with one account, for the window
// tests that run a whole measurement.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace kzc::desktop::test {

inline constexpr const char* kServiceEmail = "window@kzc.local";
inline constexpr const char* kServicePassword = "Wn-4q8z!pass-27";

class ServiceChild {
  public:
    // Adds the account and serves on 127.0.0.1 port 0; `url()` is empty when it did not come up
    // (`error()` says why).
    ServiceChild(const std::string& program, const std::filesystem::path& dataDir);
    ~ServiceChild();
    ServiceChild(const ServiceChild&) = delete;
    ServiceChild& operator=(const ServiceChild&) = delete;

    const std::string& url() const { return url_; }
    const std::string& error() const { return error_; }
    // Stops the service where it is (SIGSTOP), as a machine that stops answering; and lets it go on.
    void pause() const;
    void resume() const;

  private:
    pid_t pid_ = -1;
    std::string url_;
    std::string error_;
};

}  // namespace kzc::desktop::test
