/*
 * Opens shared libraries on demand and looks up their entry points. One process-wide registry,
 * guarded by a mutex, remembers both opened libraries and failures by file name, so a repeated
 * load is answered without touching the disk. Changing the search folder forgets the failures and
 * raises the generation, which tells holders of a failed binding to ask again.
 */
#include "platform/native/native_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/debug_log.h"
#include "platform/base/install_layout.h"

namespace kzc::native {
namespace {

struct Registry {
    std::mutex mutex;
    std::string searchFolder;
    std::uint64_t generation = 0;
    std::map<std::string, std::unique_ptr<NativeLibrary>, std::less<>> loaded;
    std::map<std::string, std::string, std::less<>> failed;  // file name -> error text
};

// Built at the first call, so it is ready even when used during another file's static
// initialisation.
Registry& registry() {
    static Registry r;
    return r;
}

std::string joinPath(const std::string& folder, const std::string& fileName) {
    return (std::filesystem::path(folder) / fileName).string();
}

}  // namespace

Result<void*> NativeLibrary::symbol(const std::string& name) const {
    dlerror();
    void* address = dlsym(handle_, name.c_str());
    // A null address counts as missing, so callers never receive a null entry point as success.
    if (address == nullptr) {
        const std::string message =
            "Native library " + fileName_ + " (" + path_ + ") has no entry point " + name;
        kzc::Debug::log(message);
        return fail(message);
    }
    return address;
}

void NativeLibraries::setSearchFolder(std::string folder) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.searchFolder = std::move(folder);
    // Only failures are dropped: a library already open stays in use even if the new folder holds
    // another copy. Clearing and counting happen under one lock, so whoever sees the new
    // generation also finds the failures gone.
    r.failed.clear();
    ++r.generation;
}

std::string NativeLibraries::searchFolder() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.searchFolder;
}

std::uint64_t NativeLibraries::searchGeneration() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.generation;
}

std::string NativeLibraries::executableFolder() {
    return install::executableFolder();
}

Result<NativeLibrary*> NativeLibraries::load(const std::string& fileName) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.loaded.find(fileName); it != r.loaded.end()) return it->second.get();
    // Returns the stored text without logging again.
    if (auto it = r.failed.find(fileName); it != r.failed.end()) return fail(it->second);

    // An installed program keeps the libraries in its private library folder; in the build tree
    // they sit beside the executables.
    std::vector<std::string> folders;
    if (std::string own = install::orBuildTree(install::installedLibraryFolder(), executableFolder());
        !own.empty())
        folders.push_back(std::move(own));
    // Reads the field directly because searchFolder() would lock the same non-recursive mutex
    // again.
    if (!r.searchFolder.empty()) folders.push_back(r.searchFolder);

    std::string tried;
    for (const std::string& folder : folders) {
        const std::string path = joinPath(folder, fileName);
        // The error_code overload doesn't throw; a path that can't be examined is treated as
        // absent.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            tried += (tried.empty() ? "" : "; ") + path + ": no such file";
            continue;
        }
        // RTLD_NOW resolves undefined symbols here, so an unmet dependency fails the load instead
        // of a later call. RTLD_LOCAL keeps the library's symbols from resolving references in
        // libraries loaded later.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // Read once and kept, since a second dlerror() call would return null.
            const char* why = dlerror();
            tried += (tried.empty() ? "" : "; ") + path + ": " + (why != nullptr ? why : "cannot be opened");
            continue;
        }
        auto library = std::make_unique<NativeLibrary>(fileName, path, handle);
        // Taken before the move empties the unique_ptr; the object itself stays put, so the
        // pointer remains valid as the map grows.
        NativeLibrary* kept = library.get();
        r.loaded.emplace(fileName, std::move(library));
        kzc::Debug::log("Native library loaded : " + path);
        return kept;
    }
    const std::string message = "Native library " + fileName + " not found (" +
                                (tried.empty() ? "no folder to look in" : tried) + ")";
    kzc::Debug::log(message);
    r.failed.emplace(fileName, message);
    return fail(message);
}

}  // namespace kzc::native
