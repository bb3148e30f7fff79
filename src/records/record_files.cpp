// Record file names: never overwrite a stored record; a taken name gets _2, _3, ...
#include "records/record_format.h"

namespace kzc::records {

namespace {
namespace fs = std::filesystem;

std::string_view stem(std::string_view name) {
    constexpr std::string_view ext = ".kzi";
    return name.ends_with(ext) ? name.substr(0, name.size() - ext.size()) : name;
}

fs::path numberedPath(const fs::path& folder, std::string_view name, int n) {
    std::string file(stem(name));
    if (n > 1) file += "_" + std::to_string(n);
    return folder / (file + ".kzi");
}
}  // namespace

fs::path uniqueRecordPath(const fs::path& folder, std::string_view name) {
    for (int n = 1;; ++n) {
        fs::path candidate = numberedPath(folder, name, n);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

Result<fs::path> writeNewRecordFile(const fs::path& folder, std::string_view name, std::string_view bytes) {
    // Another writer may take a free name between the look and the write: then try the next.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::path path = uniqueRecordPath(folder, name);
        std::string error;
        switch (files::writeNew(path, bytes, error)) {
            case files::NewFile::Written:
                return path;
            case files::NewFile::Failed:
                return fail(error);
            case files::NewFile::Exists:
                break;
        }
    }
    return fail("no free record name for " + std::string(name) + " in " + folder.string());
}

}  // namespace kzc::records
