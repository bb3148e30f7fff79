/*
 * Runs a real Prometheus on a loopback port, using the deployment's own configuration with the
 * intervals, rule path and targets changed for a test. The start function writes that
 * configuration, forks the server and waits until it reports ready. A caller would then wait for
 * fresh scrapes before querying, since a query only sees samples already collected. The object
 * owns the child process and ends it on destruction, but leaves the folder with its log and data
 * in place.
 */
#include "prometheus_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "balancer.h"
#include "platform/json/json.h"
#include "test_client.h"

namespace kzc::server_test {

namespace fs = std::filesystem;

namespace {

// Escapes each byte outside the unreserved set, so "a>1" becomes "a%3E1". The loop variable is
// unsigned because a negative char is not valid for isalnum and would print as more than two hex
// digits.
std::string urlEncoded(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Changes only the first occurrence, and returns the text unchanged when `what` is absent. The
// strings passed by the start function must therefore match the deployed file exactly, spaces and
// quotes included.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    const std::size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes a YAML list in the form the deployed file uses: a:1 and b:2 become ['a:1', 'b:2'].
std::string targetList(const std::vector<std::string>& targets) {
    std::string list = "[";
    for (std::size_t i = 0; i < targets.size(); ++i) list += (i ? ", '" : "'") + targets[i] + "'";
    return list + "]";
}

}  // namespace

double unixSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<PrometheusServer> PrometheusServer::start(const std::vector<std::string>& instances,
                                                          const std::string& balancer, const fs::path& folder,
                                                          std::string* why) {
    const fs::path binary = "/usr/bin/prometheus";
    if (!fs::exists(binary)) {
        *why = "Prometheus is not installed (no /usr/bin/prometheus; Debian package prometheus)";
        return nullptr;
    }
    const fs::path deploy = fs::path(KZC_SERVER_SOURCE_DIR) / "deploy";
    std::string config = readAll(deploy / "prometheus.yml");
    // With one-second intervals, tests need not wait 15 seconds for a sample or a rule evaluation.
    config = replaced(config, "scrape_interval: 15s", "scrape_interval: 1s");
    config = replaced(config, "evaluation_interval: 15s", "evaluation_interval: 1s");
    // Prometheus resolves a relative rule path against the folder of its configuration file, and
    // this copy lies elsewhere than the rules.
    config = replaced(config, "- kzc-alerts.yml", "- " + (deploy / "kzc-alerts.yml").string());
    config = replaced(config, "['10.0.0.11:9610', '10.0.0.12:9610']", targetList(instances));
    config = replaced(config, "['10.0.0.5:8405']", targetList({balancer}));
    fs::create_directories(folder);
    const fs::path file = folder / "prometheus.yml";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server reads it.
    std::ofstream(file) << config;
    std::unique_ptr<PrometheusServer> p(new PrometheusServer());
    p->port_ = freeLoopbackPort();
    const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(p->port_);
    const std::string configFlag = "--config.file=" + file.string();
    const std::string storage = "--storage.tsdb.path=" + (folder / "data").string();
    const fs::path log = folder / "prometheus.log";
    // Taken before the fork so the child can tell whether its parent died before the death signal
    // was set; no signal would come for that. The signal follows the thread that forked, so that
    // thread must outlive the server.
    const pid_t parent = getpid();
    p->pid_ = fork();
    if (p->pid_ == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(125);
        if (FILE* f = fopen(log.c_str(), "a")) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        execl(binary.c_str(), "prometheus", configFlag.c_str(), storage.c_str(), listen.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and buffers copied from the
        // test process.
        _exit(127);
    }
    const std::string ready = "http://127.0.0.1:" + std::to_string(p->port_) + "/-/ready";
    for (int i = 0; i < 300; ++i) {
        if (get(ready, {}, 2).status == 200) return p;
        int status = 0;
        // Returns 0 while the server runs. Once it has exited, this call reaps it, and the pid is
        // cleared so that the destructor cannot signal an unrelated process.
        if (waitpid(p->pid_, &status, WNOHANG) == p->pid_) {
            p->pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    *why = "Prometheus did not come up (" + log.string() + "):\n" + readAll(log).substr(0, 3000);
    // Dropping `p` here also stops a server that is running but never became ready.
    return nullptr;
}

PrometheusServer::~PrometheusServer() {
    if (pid_ > 0) {
        // SIGTERM asks for an orderly shutdown; the wait reaps the child, so its folder is no
        // longer in use afterwards.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// Evaluates the expression at one instant and expects exactly one series. A comparison that
// filters everything out gives an empty result, which counts as a failure here, not as zero.
std::optional<double> PrometheusServer::query(const std::string& expression, double unixTime,
                                              std::string* why) const {
    char time[32];
    // Seconds with milliseconds, so 12.5 is sent as 12.500.
    std::snprintf(time, sizeof time, "%.3f", unixTime);
    const Reply r = get("http://127.0.0.1:" + std::to_string(port_) +
                        "/api/v1/query?query=" + urlEncoded(expression) + "&time=" + time);
    auto j = json::parse(r.body);
    if (r.status != 200 || !j || (*j)["status"] != "success") {
        *why = expression + ": " + std::to_string(r.status) + " " + r.body;
        return std::nullopt;
    }
    const auto& result = (*j)["data"]["result"];
    if (!result.is_array() || result.size() != 1) {
        *why = expression + ": not one sample: " + r.body;
        return std::nullopt;
    }
    // A sample is a pair of time and value, with the value sent as text; stod also reads NaN and
    // +Inf.
    return std::stod(result[0]["value"][1].get<std::string>());
}

// Polls up to 100 times, 200 ms apart, which is about 20 seconds of pauses plus the requests.
bool PrometheusServer::scrapedSince(double unixTime, int targets, std::string* why) const {
    for (int i = 0; i < 100; ++i) {
        const Reply r = get("http://127.0.0.1:" + std::to_string(port_) + "/api/v1/targets?state=active");
        auto j = json::parse(r.body);
        // Counted anew on each poll, so all the targets must be fresh in the same reply.
        int fresh = 0;
        if (j && (*j)["data"]["activeTargets"].is_array()) {
            for (const auto& t : (*j)["data"]["activeTargets"]) {
                // "2026-12-29T18:35:56.123456789Z"
                const std::string last = t.value("lastScrape", std::string());
                // Zeroed because strptime sets only the fields its format names.
                std::tm parts{};
                double fraction = 0;
                // The date and time to the second take 19 characters; strptime stops there, and
                // the fraction is read separately, ".25Z" giving 0.25.
                if (last.size() >= 19 && strptime(last.c_str(), "%Y-%m-%dT%H:%M:%S", &parts)) {
                    const std::size_t dot = last.find('.');
                    if (dot != std::string::npos)
                        fraction = std::stod("0" + last.substr(dot, last.find('Z') - dot));
                    // timegm reads the fields as UTC, which the trailing Z means; mktime would
                    // shift them by the local zone.
                    const double at = static_cast<double>(timegm(&parts)) + fraction;
                    if (at > unixTime && t.value("health", std::string()) == "up") ++fresh;
                }
            }
        }
        // After a success `why` may still hold the text of an earlier poll, so it is meaningful
        // only when the result is false.
        if (fresh >= targets) return true;
        *why = "targets not all scraped since then: " + r.body.substr(0, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

}  // namespace kzc::server_test
