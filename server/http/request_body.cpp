/*
 * Collects a request body in memory or in a spool file and offers it as one contiguous view. An
 * optional expect() comes first, append() adds each piece, and finish() sets the view. While
 * roomInMemory() agrees, bytes go to memory_; its first refusal makes spill() move them all to the
 * file, and later pieces follow them there. Bodies that share a BodyMemoryBudget draw on one
 * count; taken_ is what a body has drawn, and releaseMemory() settles it.
 */
#include "server/http/request_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kzc::server {

int openUnnamedFile(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors can mean that O_TMPFILE is not supported here; others, such as a denied
    // permission, go straight to the caller.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string pattern = (folder / ".spool-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

bool BodyMemoryBudget::takeFromWhatIsLeft(std::size_t bytes) {
    std::size_t held = held_.load();
    do {
        // `bytes` is compared with the limit first, so that limit_ - bytes cannot wrap. With a
        // limit of 32 MiB and 20 held, 12 more fit and 13 do not.
        if (bytes > limit_ || held > limit_ - bytes) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

bool BodyMemoryBudget::take(std::size_t bytes) {
    while (!takeFromWhatIsLeft(bytes)) {
        std::size_t freed = 0;
        {
            std::lock_guard lock(keptMutex_);
            if (kept_.empty()) return false;
            freed = kept_.back().capacity();
            kept_.pop_back();
        }
        giveBack(freed);
    }
    return true;
}

bool BodyMemoryBudget::reuse(std::size_t bytes, std::string& buffer) {
    std::lock_guard lock(keptMutex_);
    auto fits = std::find_if(kept_.begin(), kept_.end(),
                             [bytes](const std::string& b) { return b.capacity() >= bytes; });
    if (fits == kept_.end()) return false;
    // The swap leaves the caller's old buffer in the slot, where the erase destroys it without
    // touching the count, so callers must pass one that holds nothing from the budget.
    buffer.swap(*fits);
    kept_.erase(fits);
    return true;
}

void BodyMemoryBudget::keep(std::string&& buffer) {
    buffer.clear();
    const std::size_t capacity = buffer.capacity();
    if (capacity >= kKeptFrom) {
        std::lock_guard lock(keptMutex_);
        if (kept_.size() < kKeptBuffers) {
            kept_.push_back(std::move(buffer));
            return;
        }
    }
    std::string().swap(buffer);
    giveBack(capacity);
}

RequestBody::~RequestBody() {
    discard();
}

void RequestBody::releaseMemory() {
    if (!budget_) {
        std::string().swap(memory_);
        return;
    }
    // What the budget counts is exactly this buffer's capacity.
    if (taken_ == memory_.capacity()) {
        budget_->keep(std::move(memory_));
        memory_ = std::string();
    } else {
        std::string().swap(memory_);
        budget_->giveBack(taken_);
    }
    taken_ = 0;
}

void RequestBody::discard() {
    if (map_) ::munmap(map_, size_);
    map_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    releaseMemory();
    size_ = 0;
    view_ = {};
}

void RequestBody::expect(std::size_t length) {
    if (!budget_ || fd_ >= 0 || length <= taken_) return;
    if (taken_ == 0 && memory_.empty() && budget_->reuse(length, memory_)) {
        taken_ = memory_.capacity();
        return;
    }
    if (!budget_->take(length - taken_)) {
        spoolAtOnce_ = true;
        return;
    }
    memory_.reserve(length);
    taken_ = length;
}

bool RequestBody::roomInMemory(std::size_t more) {
    const std::size_t needed = memory_.size() + more;
    if (!budget_) return needed <= kInMemory;
    if (spoolAtOnce_) return false;
    if (needed <= taken_) return true;
    // The buffer grows as a string grows, at least doubling; the budget counts what it will hold.
    const std::size_t capacity = std::max(needed, 2 * memory_.capacity());
    // With a full buffer of 1 MiB and 64 KiB to add, the new capacity is 2 MiB and 1 MiB more is
    // taken. Reserving it right away means that append() need not grow the buffer by itself.
    if (!budget_->take(capacity - taken_)) return false;
    memory_.reserve(capacity);
    taken_ = capacity;
    return true;
}

Status RequestBody::spill() {
    fd_ = openUnnamedFile(spoolDir_);
    if (fd_ < 0) {
        releaseMemory();
        return fail("cannot create a spool file in " + spoolDir_.string() + ": " + std::strerror(errno));
    }
    std::string pending;
    // memory_ is left empty for releaseMemory() to settle. Since fd_ is now set, the append()
    // below writes to the file and cannot spill again.
    pending.swap(memory_);
    releaseMemory();
    size_ = 0;
    return append(pending);
}

Status RequestBody::append(std::string_view bytes) {
    if (fd_ < 0 && roomInMemory(bytes.size())) {
        memory_.append(bytes);
        return Ok{};
    }
    if (fd_ < 0) {
        // The refused piece joins memory_ first, so that spill() writes the whole body in order.
        memory_.append(bytes);
        return spill();
    }
    while (!bytes.empty()) {
        // write() may take fewer bytes than offered; the loop goes on with the rest.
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
        // MAP_FAILED is not null: left in place, it would make spooled() true and have discard()
        // unmap it.
        map_ = nullptr;
        return fail(std::string("cannot map the spool file: ") + std::strerror(errno));
    }
    view_ = std::string_view(static_cast<const char*>(map_), size_);
    return Ok{};
}

void RequestBody::dropResidentPages() const {
    // The mapping is private and read-only, so nothing is lost: the pages are the file's.
    if (map_) ::madvise(map_, size_, MADV_DONTNEED);
}

}  // namespace kzc::server
