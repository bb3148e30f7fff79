// A request body as it arrives: kept in memory while small, else written to an unnamed
// temporary file in the spool folder (it vanishes with the process, even after a crash) and
// mapped read-only once complete, so that a large body never sits in the heap.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::server {

class RequestBody {
  public:
    static constexpr std::size_t kInMemory = 64 * 1024;

    explicit RequestBody(std::filesystem::path spoolDir) : spoolDir_(std::move(spoolDir)) {}
    ~RequestBody();
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    Status append(std::string_view bytes);
    // Call once after the last append; view() is valid from then on.
    Status finish();
    std::string_view view() const { return view_; }
    // Drops what was received (a body refused half-way).
    void discard();

  private:
    Status spill();
    std::filesystem::path spoolDir_;
    std::string memory_;
    int fd_ = -1;
    std::size_t size_ = 0;
    void* map_ = nullptr;
    std::string_view view_;
};

// Creates an unnamed file in `folder` (or, where the file system cannot, a named one that is
// unlinked at once; its name starts with ".spool-"). Returns the descriptor or -1 with errno.
int openUnnamedFile(const std::filesystem::path& folder);

}  // namespace kzc::server
