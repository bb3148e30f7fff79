/*
 * Collects a body through append, first in memory_ and, beyond kInMemory, in an unnamed file.
 * finish then sets one read-only view over whichever holds the bytes. An fd_ of 0 or more means
 * the file is in use, and size_ counts only bytes written to it.
 */
#include "server/request_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kzc::server {

int openUnnamedFile(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string pattern = (folder / ".spool-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    // mkostemp has written the real name into `pattern`, so this removes the right entry; the open
    // descriptor keeps the file usable.
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

RequestBody::~RequestBody() {
    discard();
}

void RequestBody::discard() {
    // Must come before size_ is reset, as munmap needs the mapped length.
    if (map_) ::munmap(map_, size_);
    map_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::string().swap(memory_);
    size_ = 0;
    view_ = {};
}

Status RequestBody::spill() {
    fd_ = openUnnamedFile(spoolDir_);
    if (fd_ < 0)
        return fail("cannot create a spool file in " + spoolDir_.string() + ": " + std::strerror(errno));
    std::string pending;
    pending.swap(memory_);
    size_ = 0;
    // fd_ is set now, so append goes straight to its write loop and does not spill again.
    return append(pending);
}

Status RequestBody::append(std::string_view bytes) {
    if (fd_ < 0 && memory_.size() + bytes.size() <= kInMemory) {
        memory_.append(bytes);
        return Ok{};
    }
    if (fd_ < 0) {
        memory_.append(bytes);
        return spill();
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(std::string("cannot write the spool file: ") + std::strerror(errno));
        size_ += static_cast<std::size_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Ok{};
}

Status RequestBody::finish() {
    if (fd_ < 0) {
        view_ = memory_;
        return Ok{};
    }
    map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map_ == MAP_FAILED) {
        // MAP_FAILED is not null; without the reset, discard would try to unmap it.
        map_ = nullptr;
        return fail(std::string("cannot map the spool file: ") + std::strerror(errno));
    }
    view_ = std::string_view(static_cast<const char*>(map_), size_);
    return Ok{};
}

}  // namespace kzc::server
