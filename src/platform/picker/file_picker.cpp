#include "platform/picker/file_picker.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kzc::picker {

namespace {
FilePicker* currentPicker = nullptr;
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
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
    if (!std::filesystem::is_regular_file(path, ec)) return fail(path + " is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail("cannot read " + path);
    return text.str();
}

}  // namespace kzc::picker
