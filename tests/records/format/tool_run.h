// Running a program of the build (or Python) from a test: exit code, standard output and
// standard error, caught in files of the test's scratch folder.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "records/record_format.h"

namespace kzc::records::testing {

// Files the tests read back are small; a runaway one is refused.
inline constexpr std::size_t kTestFileLimit = std::size_t{64} << 20;

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

inline ToolRun runCommand(const std::string& command, const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "stdout", err = scratch / "stderr";
    const int status = std::system((command + " > " + out.string() + " 2> " + err.string()).c_str());
    auto text = [](const std::filesystem::path& p) {
        auto r = readWholeFile(p, kTestFileLimit);
        return r.ok() ? *r : std::string();
    };
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
    std::error_code ec;
    std::filesystem::remove(out, ec);
    std::filesystem::remove(err, ec);
    return run;
}

inline std::string recordTool() {
    return std::string(KZC_BINARY_DIR) + "/bin/kzc-record";
}

inline std::string python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline bool pythonHasMne() {
    return std::system((python() + " -c 'import mne' > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace kzc::records::testing
