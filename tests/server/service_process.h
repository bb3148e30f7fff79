// The kzc-service program run as a child process on 127.0.0.1 with a free port, for the tests
// that kill it and the benchmarks that measure its memory and CPU time alone.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kzc::server_test {

// One kzc-service command (add-account, migrate, backup, …) run to its end.
struct Outcome {
    int exitCode = -1;
    std::string output;  // standard output and error
};
// `arguments` and `environment` ("NAME=value" words for env(1)) are shell words; `input`, when
// given, is its standard input (otherwise it reads nothing).
Outcome runService(const std::string& arguments, const std::string& environment = "",
                   const std::string& input = "");

class ServiceProcess {
  public:
    // Starts `kzc-service serve --data dataDir --listen 127.0.0.1:0 extra...` (with "--database
    // URL" in extra: `--spool dataDir`; with "--listen" in extra, that address) and waits for
    // its "listening" line; its standard error goes to
    // `logFile`. With `openFiles`, it may hold that many file descriptors at most (ulimit -n).
    // Empty when it did not start.
    static std::unique_ptr<ServiceProcess> start(const std::filesystem::path& dataDir,
                                                 const std::filesystem::path& logFile,
                                                 const std::vector<std::string>& extra = {},
                                                 rlim_t openFiles = 0);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    const std::string& base() const { return base_; }
    pid_t pid() const { return pid_; }
    // SIGKILL, then waits for the process to end.
    void kill();
    // SIGTERM, then waits; the exit status.
    int stop();
    // From /proc: the peak resident set (kB) and the CPU time used so far (s).
    long peakRssKb() const;
    double cpuSeconds() const;

  private:
    ServiceProcess() = default;
    void reap();
    pid_t pid_ = -1;
    std::string base_;
};

// Adds an account straight to the data folder's database (the service need not run).
bool addAccountTo(const std::filesystem::path& dataDir, const std::string& email, const std::string& password,
                  int quota);

}  // namespace kzc::server_test
