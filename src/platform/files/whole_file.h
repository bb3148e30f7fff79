// Files written whole and read whole: the one implementation the engine, the records, the
// service and the tools share.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::files {

// Writes the whole file: a temporary file in the same folder, flushed and synced, then renamed
// over `path`, with `mode` from the start. On failure nothing is left behind.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode);
// Same, but refuses to replace an existing file (the existing file stays as it was).
Status writeNewFileAtomically(const std::filesystem::path& path, std::string_view bytes);

enum class NewFile { Written, Exists, Failed };
// writeNewFileAtomically that tells an existing name apart from a failure (`error` says why).
NewFile writeNew(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// Reads a whole file of at most `maxBytes` bytes; a longer one (or an endless device such as
// /dev/zero) is refused with a message, after reading no more than `maxBytes` + 1 bytes.
Result<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace kzc::files
