// Loads the app's native libraries by file name at their first use: first from the folder of the
// running executable (an installed program's private library folder), then from a configured
// folder. Each library is opened once and kept open
// for the life of the process; failures come back as errors with one log line, never a crash.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/result.h"

namespace kzc::native {

class NativeLibrary {
  public:
    NativeLibrary(std::string fileName, std::string path, void* handle)
        : fileName_(std::move(fileName)), path_(std::move(path)), handle_(handle) {}
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    const std::string& fileName() const { return fileName_; }
    const std::string& path() const { return path_; }

    // Looks an entry point up; a missing one is logged and reported.
    Result<void*> symbol(const std::string& name) const;

  private:
    std::string fileName_;
    std::string path_;
    void* handle_;
};

class NativeLibraries {
  public:
    // The folder tried after the executable's own. Setting it lets failed libraries be tried again.
    static void setSearchFolder(std::string folder);
    static std::string searchFolder();
    // Counts setSearchFolder calls, so holders of a failed binding know when to try again.
    static std::uint64_t searchGeneration();
    // The folder of /proc/self/exe, or "" when it cannot be read.
    static std::string executableFolder();

    // Opens `fileName` (e.g. "libvesperdsp.so") once. A failure is logged once and remembered
    // until the search folder changes.
    static Result<NativeLibrary*> load(const std::string& fileName);
};

}  // namespace kzc::native
