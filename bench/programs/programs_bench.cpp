// The programs as an operator starts them, measured from outside.
// - Start-up, exec to exit: `kzc --headless --help` against `kzc-service --help` and against the
//   floor of any dynamically linked program, /bin/true, in the same run (wall time: most of it is
//   the loader mapping libraries).
// - The whole headless road, `kzc --headless --road measure` from login to the viewer address
//   against a kzc-service on loopback: the CPU time (user + system) the app's process used, and its
//   peak RSS. The service runs aside and is not counted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/ratio_reporter.h"
#include "../support/smoke.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Ends with a slash, so a program name can be appended directly.
const std::string kBin = KZC_BINARY_DIR "/bin/";

// Starts the program with its output thrown away (or into `output`), standard input from `input`.
std::optional<pid_t> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                           const std::string& input = "/dev/null", const std::string& output = "/dev/null") {
    // posix_spawn wants mutable char pointers but does not write through them, so the const_cast
    // is sound. The pointers borrow the strings of argv, which outlive the call, and the list must
    // end in a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The caller's entries go before the inherited ones, so a lookup that takes the first match
    // finds the caller's value when a name occurs twice.
    std::vector<std::string> envText(env);
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
    std::vector<char*> envp;
    // Pointers are taken only once envText is complete: growing the vector could move its strings
    // and leave earlier pointers dangling.
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens happen in the child, so the benchmark's own standard streams stay as they are.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // args[0] is used as a path with no PATH search, so argv must hold at least one entry and
    // start with a full path. The result is an error number, 0 on success; errno is not the
    // channel here.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    return pid;
}

// Waits for the program; its resource use when it exited with 0.
std::optional<rusage> finish(pid_t pid) {
    // wait4 reaps the child and reports the use of that child alone, where getrusage with
    // RUSAGE_CHILDREN would add up all children waited for so far. Death by a signal counts as
    // failure, like a non-zero exit code.
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return use;
}

// One iteration spans spawn, exec, the program's run and its reaping, one process at a time, so
// the wall time is the whole life of the program.
void start(benchmark::State& state, const std::vector<std::string>& argv) {
    for (auto _ : state) {
        auto pid = spawn(argv);
        if (!pid || !finish(*pid)) {
            state.SkipWithError(("could not run " + argv[0]).c_str());
            return;
        }
    }
}

void BM_StartBinTrue(benchmark::State& s) {
    start(s, {"/bin/true"});
}
void BM_StartKzcHeadlessHelp(benchmark::State& s) {
    start(s, {kBin + "kzc", "--headless", "--help"});
}
void BM_StartServiceHelp(benchmark::State& s) {
    start(s, {kBin + "kzc-service", "--help"});
}
void BM_StartRecordToolHelp(benchmark::State& s) {
    start(s, {kBin + "kzc-record", "--help"});
}

// Real time is needed because the work happens in a child process, which this process's own CPU
// clock does not count.
BENCHMARK(BM_StartBinTrue)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kzc::bench::iterations(200))
    ->Repetitions(kzc::bench::repetitions(3));
BENCHMARK(BM_StartKzcHeadlessHelp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kzc::bench::iterations(200))
    ->Repetitions(kzc::bench::repetitions(3));
BENCHMARK(BM_StartRecordToolHelp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kzc::bench::iterations(200))
    ->Repetitions(kzc::bench::repetitions(3));
BENCHMARK(BM_StartServiceHelp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kzc::bench::iterations(200))
    ->Repetitions(kzc::bench::repetitions(3));

// For example, 2 s and 500000 µs give 2.5.
double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Creates an account, starts the service on it, runs the app once per iteration, then stops the
// service and deletes the folder. The set-up lies before the state loop and is not timed.
void BM_WholeHeadlessRoad(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("kzc-road-bench-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "service");
    const std::string password = "bench password 1";
    {
        // The temporary stream closes at the end of this statement, so the password is on disk
        // before the child opens the file as its standard input.
        std::ofstream(root / "password") << password << "\n";
        auto pid =
            spawn({kBin + "kzc-service", "add-account", "--data", (root / "service").string(), "--email",
                   "bench@kzc.local", "--password-stdin", "--center-name", "bench", "--center-code", "B1",
                   "--center-type", "school", "--member-name", "bench", "--quota", "100000"},
                  {}, (root / "password").string());
        if (!pid || !finish(*pid)) {
            state.SkipWithError("could not add the account");
            return;
        }
    }
    // Port 0 lets the system pick a free port, so the address is known only from the service.url
    // file read below.
    auto service = spawn(
        {kBin + "kzc-service", "serve", "--data", (root / "service").string(), "--listen", "127.0.0.1:0"});
    std::string url;
    // Waits at most 200 × 25 ms = 5 s. While the file is missing or empty the read leaves url
    // empty and the loop goes on; if the spawn failed, the loop is skipped.
    for (int i = 0; service && i < 200 && url.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream(root / "service" / "service.url") >> url;
    }
    // No early return here: a service that started but gave no address must still be stopped
    // below.
    if (url.empty()) {
        state.SkipWithError("kzc-service did not start");
    } else {
        double cpu = 0, peakMb = 0;
        int runs = 0;
        for (auto _ : state) {
            // A new data folder for each run, app0, app1 and so on, keeps one run's files from
            // changing the next.
            const fs::path app = root / ("app" + std::to_string(runs++));
            auto pid = spawn({kBin + "kzc", "--headless", "--road", "measure", "--email", "bench@kzc.local",
                              "--subject", KZC_SOURCE_DIR "/assets/operator/demo_subject.json",
                              "--service-url", url, "--data-dir", app.string()},
                             {"KZC_PASSWORD=" + password});
            auto use = pid ? finish(*pid) : std::nullopt;
            if (!use) {
                state.SkipWithError("the headless road failed");
                // Leaves the loop only, so the service is still stopped and the folder removed.
                break;
            }
            cpu += seconds(use->ru_utime) + seconds(use->ru_stime);
            // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MB. The peak is the highest of
            // the runs, while the CPU time is their mean.
            peakMb = std::max(peakMb, static_cast<double>(use->ru_maxrss) / 1024.0);
            fs::remove_all(app);
        }
        if (runs > 0) {
            state.counters["cpu_s"] = cpu / runs;
            state.counters["peak_rss_MB"] = peakMb;
        }
    }
    if (service) {
        // Waiting after the signal reaps the service and makes sure it has ended before its data
        // folder is deleted.
        kill(*service, SIGTERM);
        waitpid(*service, nullptr, 0);
    }
    fs::remove_all(root);
}
// Each repetition calls the function afresh, with its own account and service; the fixed iteration
// count avoids trial calls to find one.
BENCHMARK(BM_WholeHeadlessRoad)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kzc::bench::iterations(5))
    ->Repetitions(kzc::bench::repetitions(3));

}  // namespace

// Each entry names the measured benchmark, its reference and the label. The names must match the
// registered functions, so renaming one means changing it here too. The headless road has no
// reference and stands in no pair.
int main(int argc, char** argv) {
    kzc::bench::runWithRatios(
        argc, argv,
        {{"BM_StartKzcHeadlessHelp", "BM_StartServiceHelp", "kzc --headless --help / kzc-service --help"},
         {"BM_StartServiceHelp", "BM_StartRecordToolHelp",
          "kzc-service --help / kzc-record --help (goal <= 2)"},
         {"BM_StartKzcHeadlessHelp", "BM_StartBinTrue", "kzc --headless --help / /bin/true"}});
}
