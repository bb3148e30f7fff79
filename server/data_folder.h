// Tidying the data folder at start: a crash may leave temporary files (spooled bodies, records
// being written) and record files whose row never committed. Temporary files are removed;
// record files that no row names are moved to records/orphans/, kept for inspection but out of
// the service's way.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "platform/base/result.h"

namespace kzc::server {

struct TidyCounts {
    int temporaryRemoved = 0;
    int orphansMoved = 0;
};

// `named` holds the record file names the database knows.
Result<TidyCounts> tidyDataFolder(const std::filesystem::path& dataDir, const std::set<std::string>& named);

}  // namespace kzc::server
