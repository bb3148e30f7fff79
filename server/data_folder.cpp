/*
 * Tidies the data folder by emptying tmp and then going through the files directly in records.
 * Temporary files are deleted there, files listed in named stay, and other regular files are moved
 * to records/orphans instead of being deleted. Nothing else may be writing to these folders
 * meanwhile, since a temporary file in use looks the same as one left behind.
 */
#include "server/data_folder.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "platform/files/whole_file.h"

namespace kzc::server {
namespace fs = std::filesystem;
namespace {

// The names whole-file writes and the spool give their temporary files.
bool isTemporaryName(const std::string& name) {
    return name.starts_with(".spool-") || (name.starts_with(".") && name.find(".tmp-") != std::string::npos);
}

// Moves `from` into `folder` under its own name, or with a number added when that is taken.
bool moveWithoutReplacing(const fs::path& from, const fs::path& folder) {
    const std::string name = from.filename().string();
    for (int n = 0; n < 1000; ++n) {
        const fs::path to = folder / (n == 0 ? name : name + "." + std::to_string(n));
        // RENAME_NOREPLACE makes the check and the move one step, so a file already there is not
        // overwritten. With "a" taken, "a.1" is tried, then "a.2", up to "a.999".
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

Result<TidyCounts> tidyDataFolder(const fs::path& dataDir, const std::set<std::string>& named) {
    TidyCounts counts;
    std::error_code ec;
    const fs::path tmp = dataDir / "tmp";
    const fs::path records = dataDir / "records";
    const fs::path orphans = records / "orphans";
    for (const fs::path& folder : {tmp, orphans}) {
        if (Status made = files::createPrivateFolders(folder); !made) return fail(made.error());
    }
    for (const auto& entry : fs::directory_iterator(tmp, ec)) {
        if (fs::remove_all(entry.path(), ec) > 0) ++counts.temporaryRemoved;
    }
    if (ec) return fail("cannot clear " + tmp.string() + ": " + ec.message());
    for (const auto& entry : fs::directory_iterator(records, ec)) {
        // This also passes over the orphans folder, which lies inside records.
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (isTemporaryName(name)) {
            if (fs::remove(entry.path(), ec)) ++counts.temporaryRemoved;
            continue;
        }
        if (named.count(name)) continue;
        if (!moveWithoutReplacing(entry.path(), orphans))
            return fail("cannot move " + entry.path().string() + " to " + orphans.string() + ": " +
                        std::strerror(errno));
        ++counts.orphansMoved;
    }
    if (ec) return fail("cannot read " + records.string() + ": " + ec.message());
    return counts;
}

}  // namespace kzc::server
