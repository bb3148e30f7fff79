// Start-up of the programs as an operator starts them: exec to exit of `kzc --headless --help`
// against `kzc-service --help`, and both against the floor of any dynamically linked program,
// /bin/true, in the same run. Wall time, since most of it is the loader mapping libraries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../support/ratio_reporter.h"

extern char** environ;

namespace {

// Runs the program with its output thrown away; false when it could not run or failed.
bool runOnce(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void start(benchmark::State& state, std::vector<std::string> argv) {
    for (auto _ : state) {
        if (!runOnce(argv)) {
            state.SkipWithError(("could not run " + argv[0]).c_str());
            return;
        }
    }
}

const std::string kBin = KZC_BINARY_DIR "/bin/";

void BM_StartBinTrue(benchmark::State& s) {
    start(s, {"/bin/true"});
}
void BM_StartKzcHeadlessHelp(benchmark::State& s) {
    start(s, {kBin + "kzc", "--headless", "--help"});
}
void BM_StartServiceHelp(benchmark::State& s) {
    start(s, {kBin + "kzc-service", "--help"});
}

BENCHMARK(BM_StartBinTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200)->Repetitions(3);
BENCHMARK(BM_StartKzcHeadlessHelp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200)
    ->Repetitions(3);
BENCHMARK(BM_StartServiceHelp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    kzc::bench::runWithRatios(
        argc, argv,
        {{"BM_StartKzcHeadlessHelp", "BM_StartServiceHelp", "kzc --headless --help / kzc-service --help"},
         {"BM_StartKzcHeadlessHelp", "BM_StartBinTrue", "kzc --headless --help / /bin/true"}});
}
