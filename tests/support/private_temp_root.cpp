/*
 * The constructor makes the folder and points TMPDIR at it, and the destructor deletes the folder
 * and puts the earlier TMPDIR back.
 */
#include "private_temp_root.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace kzc::test_support {

namespace {

// Slashes left in the name would ask for folders that do not exist under the parent:
// "build/a_test" becomes "a_test".
std::string baseName(const std::string& programName) {
    const auto slash = programName.find_last_of('/');
    return slash == std::string::npos ? programName : programName.substr(slash + 1);
}

}  // namespace

PrivateTempRoot::PrivateTempRoot(const std::string& programName) {
    const char* current = std::getenv("TMPDIR");
    hadPrevious_ = current != nullptr;
    if (current) previous_ = current;
    // An empty TMPDIR falls back to /tmp here, yet hadPrevious_ stays true, so the destructor
    // restores it as empty.
    const std::string parent = current && *current ? current : "/tmp";
    std::string pattern = parent + "/" + baseName(programName) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        std::perror("cannot make the test program's temporary folder");
        std::exit(2);
    }
    path_ = buffer.data();
    ::setenv("TMPDIR", path_.c_str(), 1);
}

PrivateTempRoot::~PrivateTempRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (hadPrevious_)
        ::setenv("TMPDIR", previous_.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace kzc::test_support
