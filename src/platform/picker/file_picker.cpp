/*
 * Keeps the process's current picker as a plain pointer that is neither owned nor locked, and
 * supplies path and text-reading helpers.
 */
#include "platform/picker/file_picker.h"

#include <filesystem>

#include "platform/files/whole_file.h"

namespace kzc::picker {

namespace {
FilePicker* currentPicker = nullptr;
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "/a/b.txt" gives "b.txt"; a path ending in "/" gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FilePicker* FilePicker::current() {
    return currentPicker;
}

void FilePicker::setCurrent(FilePicker* picker) {
    currentPicker = picker;
}

kzc::Result<std::string> FilePicker::ReadAllText(const std::string& path) const {
    std::error_code ec;
    // Turns away folders and absent paths without throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return fail(path + " is not a file");
    return files::readWholeFile(path, kReadLimit);
}

}  // namespace kzc::picker
