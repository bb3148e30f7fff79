// Records in a smaller form for the PostgreSQL store. Every enciphered record file is one line of
// standard Base64; such a text is kept as the bytes it stands for, a quarter fewer to write, log,
// replicate and back up, and given back as the same characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kzc::server {

// The bytes a record file stands for, when the file is exactly their standard Base64 (nothing
// before or after, "=" filling, unused bits zero); otherwise nothing, and it is kept as it is.
std::optional<std::string> packedRecord(std::string_view file);
// The same for a file already decoded by the strict decoder into `decoded`: those bytes, unless
// white space around the text (which the decoder skips) would not come back from them.
std::optional<std::string_view> packedRecord(std::string_view file, std::string_view decoded);
// The record file of packed bytes.
std::string unpackedRecord(std::string_view packed);

}  // namespace kzc::server
