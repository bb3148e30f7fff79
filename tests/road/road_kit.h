// What the road tests share: the analysis service as a child process on loopback with its own
// data folder and one account, child programs with their exit code and output, and the app
// itself in this process on a fresh data folder, driven by the headless operator.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_host.h"
#include "headless/file_picking.h"
#include "headless/operator.h"
#include "headless/roads.h"
#include "platform/base/debug_log.h"
#include "platform/json/json.h"

namespace kzc::road_test {

namespace fs = std::filesystem;

inline constexpr const char* kEmail = "road@kzc.local";
inline constexpr const char* kPassword = "Rd-7f3k!pass-19";

// A fresh folder under the temporary folder, named after the running test.
fs::path freshFolder(const std::string& tag);

std::string readFile(const fs::path& path);
std::optional<json::Json> readJson(const fs::path& path);

struct ProgramRun {
    int exitCode = -1;  // -1 when it had to be killed
    std::string out;
    std::string err;
};

// Runs a program to its end (killed after `timeoutSeconds`). `env` sets variables ("" value:
// unset it); the rest of this process's environment is passed on.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& stdinText = "",
                      const std::map<std::string, std::string>& env = {}, double timeoutSeconds = 60);

class ServiceProcess {
  public:
    struct Options {
        int quota = 100;
        std::vector<std::string> serveArgs;  // e.g. {"--token-ttl", "1"}
    };
    // Adds the account and starts `serve` on 127.0.0.1 port 0; null (with a test failure) when
    // it does not come up.
    static std::unique_ptr<ServiceProcess> start(const fs::path& dataDir, const Options& options);
    static std::unique_ptr<ServiceProcess> start(const fs::path& dataDir) {
        return start(dataDir, Options{});
    }
    ~ServiceProcess();

    const std::string& url() const { return url_; }
    const fs::path& dataDir() const { return dataDir_; }
    // The stored record files, by name.
    std::vector<fs::path> storedRecords() const;
    // Every account line of `list-accounts`.
    std::string accounts() const;

  private:
    ServiceProcess() = default;
    pid_t pid_ = -1;
    fs::path dataDir_;
    std::string url_;
};

// The app in this process on its own data folder, with every debug line captured.
class RoadApp {
  public:
    RoadApp(const std::string& serviceUrl, const fs::path& dataDir, const std::string& headset = "sim");
    ~RoadApp();

    bool ok() const { return host_ != nullptr; }
    const std::string& error() const { return error_; }
    app::AppHost& host() { return *host_; }
    engine::Engine& engine() { return host_->engine(); }
    headless::Operator& op() { return *op_; }
    headless::Roads& roads() { return *roads_; }
    const kzc::CaptureLog& log() const { return log_; }
    const fs::path& dataDir() const { return dataDir_; }

    headless::RoadOptions options(const std::string& subjectFile) const;

  private:
    kzc::CaptureLog log_;
    fs::path dataDir_;
    std::string error_;
    std::unique_ptr<app::AppHost> host_;
    std::unique_ptr<headless::Operator> op_;
    std::unique_ptr<headless::Roads> roads_;
};

// The folder of the operator assets in the source tree.
fs::path operatorAssets();

// Lines of `lines` that contain `secret`, for a readable failure.
std::vector<std::string> linesContaining(const std::vector<std::string>& lines, const std::string& secret);

}  // namespace kzc::road_test
