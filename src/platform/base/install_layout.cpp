/*
 * Finds the installation the running executable belongs to and builds the paths of its folders.
 * The four folder functions go through below(), which joins a relative path fixed at build time to
 * installedPrefix(). The prefix is worked out once per process, and an empty one passes through as
 * an empty folder.
 */
#include "platform/base/install_layout.h"

#include <filesystem>

namespace kzc::install {
namespace {

namespace fs = std::filesystem;

// The folders below the prefix come from the build (KZC_INSTALL_DATA_DIR, KZC_INSTALL_LIB_DIR), so
// the install rules and this lookup name the same places.
std::string below(const char* relative) {
    const std::string& prefix = installedPrefix();
    // Joined to an empty prefix, the result would be a relative path, looked up from the working
    // directory.
    if (prefix.empty()) return {};
    return (fs::path(prefix) / relative).string();
}

}  // namespace

std::string executableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

const std::string& installedPrefix() {
    static const std::string prefix = [] {
        const std::string folder = executableFolder();
        if (folder.empty()) return std::string();
        // <prefix>/bin, or <prefix>/KZC_INSTALL_LIBEXEC_DIR for the programs kept out of PATH.
        fs::path candidate = fs::path(folder).parent_path();
        const fs::path programs(KZC_INSTALL_LIBEXEC_DIR);
        fs::path up = fs::path(folder);
        bool inPrograms = true;
        // Compares folder names from the last one backwards: with "libexec/kzc", a program in
        // /usr/libexec/kzc matches "kzc", then "libexec", and leaves `up` at /usr.
        for (auto part = programs.end(); part != programs.begin();) {
            --part;
            if (up.filename() != *part) {
                inPrograms = false;
                break;
            }
            up = up.parent_path();
        }
        if (inPrograms) candidate = up;
        std::error_code ec;
        if (!fs::is_directory(candidate / KZC_INSTALL_DATA_DIR, ec)) return std::string();
        return candidate.string();
    }();
    return prefix;
}

std::string installedAssetsFolder() {
    return below(KZC_INSTALL_DATA_DIR "/assets");
}

std::string installedResourcesFolder() {
    return below(KZC_INSTALL_DATA_DIR "/resources");
}

std::string installedLibraryFolder() {
    return below(KZC_INSTALL_LIB_DIR);
}

std::string installedProgramFolder() {
    return below(KZC_INSTALL_LIBEXEC_DIR);
}

}  // namespace kzc::install
