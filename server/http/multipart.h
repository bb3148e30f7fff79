// A strict multipart/form-data reader for whole bodies: every part needs a Content-Disposition
// of form-data with a name; names are unique; the closing delimiter must be there.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::server {

struct FormPart {
    std::string name;
    bool isFile = false;  // the part carried a filename
    std::string fileName;
    std::string contentType;
    std::string_view content;  // into the body that was parsed
};

// The boundary of a "multipart/form-data; boundary=..." content type.
Result<std::string> multipartBoundary(std::string_view contentType);
// More parts than any form of the service has (the app sends eight), far fewer than would
// let one body of tiny parts take tens of megabytes in part records.
inline constexpr std::size_t kMaxMultipartParts = 64;
// Parts by name; their content points into `body`. A body of more than kMaxMultipartParts
// parts is refused when the next one begins.
Result<std::map<std::string, FormPart>> parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace kzc::server
