// Files written whole and read whole: the one implementation the engine, the records, the
// service and the tools share.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::files {

// Creates `path` and any missing folders above it, each readable by its owner only (0700). A
// folder that exists keeps its mode: it may be one the user shares, such as /tmp.
Status createPrivateFolders(const std::filesystem::path& path);

// Who may read a written file: its owner only (0600: records, results, settings, logs name
// children), or everyone (0644: exports meant to be handed on).
enum class FileAccess { OwnerOnly, Readable };

// Writes the whole file: a temporary file in the same folder, flushed and synced, then renamed
// over `path`. On failure nothing is left behind.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           FileAccess access = FileAccess::OwnerOnly);
// Same, but refuses to replace an existing file (the existing file stays as it was).
Status writeNewFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                              FileAccess access = FileAccess::OwnerOnly);

enum class NewFile { Written, Exists, Failed };
// writeNewFileAtomically that tells an existing name apart from a failure (`error` says why).
NewFile writeNew(const std::filesystem::path& path, std::string_view bytes, std::string& error,
                 FileAccess access = FileAccess::OwnerOnly);

// Reads a whole file of at most `maxBytes` bytes; a longer one (or an endless device such as
// /dev/zero) is refused with a message, after reading no more than `maxBytes` + 1 bytes.
Result<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace kzc::files
