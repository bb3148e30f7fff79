/*
 * Sets the processor affinity of a running process by walking /proc, where each numeric folder
 * name is a process or thread id. Threads are pinned first, then, on request, the processes whose
 * stat file names this one as parent, recursively. Each call works on what /proc lists at that
 * moment and keeps nothing between calls.
 */
#include "cpu_pinning.h"

#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kzc::server_bench {
namespace {

namespace fs = std::filesystem;

// The whole name must be a number: "123" gives 123, while "self", "12a" and an empty name give
// nothing.
std::optional<pid_t> number(const std::string& name) {
    pid_t value = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return value;
}

// The parent of a process, from /proc/PID/stat; the command name in parentheses may itself
// hold spaces and parentheses, so the fields are counted from the last ')'.
std::optional<pid_t> parentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    // After the last ')' come a space, the state letter and a space, so the parent's id starts at
    // close + 4. A process that has ended leaves the text empty and gives nothing.
    if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
    const auto start = stat.find(' ', close + 3);  // ") S PPID"
    if (start == std::string::npos) return std::nullopt;
    const auto end = stat.find(' ', start + 1);
    return number(stat.substr(start + 1, end - start - 1));
}

}  // namespace

std::vector<int> processorRange(int first, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(first + i);
    return out;
}

std::vector<int> allProcessors() {
    return processorRange(0, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
}

bool pinProcess(pid_t pid, const std::vector<int>& processors, bool withChildren) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int p : processors) CPU_SET(p, &set);
    bool pinned = true;
    std::error_code ec;
    // The system call stands before `&& pinned`, so one failure does not keep the remaining
    // threads from being pinned.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        if (auto tid = number(task.path().filename().string()))
            pinned = sched_setaffinity(*tid, sizeof set, &set) == 0 && pinned;
    if (ec) return false;
    if (!withChildren) return pinned;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        auto child = number(entry.path().filename().string());
        if (child && parentOf(*child) == pid) pinned = pinProcess(*child, processors, true) && pinned;
    }
    return pinned;
}

}  // namespace kzc::server_bench
