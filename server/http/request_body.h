// A request body as it arrives: kept in memory while small, or while the bodies in memory
// together stay within their budget; else written to an unnamed temporary file in the spool
// folder (it vanishes with the process, even after a crash) and mapped read-only once complete,
// so that bodies beyond the budget never sit in the heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace kzc::server {

// The bytes all bodies of one server may hold in memory together (their buffers' capacity).
// A few large buffers of bodies that have left are kept for the next ones, still counted, so
// that an upload does not fault in and zero fresh pages for its body; they are freed as soon as
// a body needs their room.
class BodyMemoryBudget {
  public:
    static constexpr std::size_t kDefault = 32u * 1024u * 1024u;
    // Buffers smaller than this are freed; at most kKeptBuffers are kept.
    static constexpr std::size_t kKeptFrom = 256u * 1024u;
    static constexpr std::size_t kKeptBuffers = 4;
    explicit BodyMemoryBudget(std::size_t bytes) : limit_(bytes) {}
    // Takes `bytes` from the budget when they fit in what is left, freeing kept buffers for it.
    bool take(std::size_t bytes);
    void giveBack(std::size_t bytes) { held_.fetch_sub(bytes); }
    std::size_t held() const { return held_.load(); }
    // A kept buffer of at least `bytes` capacity, empty, whose capacity stays counted; else none.
    bool reuse(std::size_t bytes, std::string& buffer);
    // Keeps an emptied buffer whose capacity is counted, or frees it and gives that back.
    void keep(std::string&& buffer);

  private:
    bool takeFromWhatIsLeft(std::size_t bytes);
    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
    std::mutex keptMutex_;
    std::vector<std::string> kept_;
};

class RequestBody {
  public:
    // Without a budget a body stays in memory up to this size.
    static constexpr std::size_t kInMemory = 64 * 1024;

    explicit RequestBody(std::filesystem::path spoolDir, BodyMemoryBudget* budget = nullptr)
        : spoolDir_(std::move(spoolDir)), budget_(budget) {}
    ~RequestBody();
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    // The length the request declares: taken from the budget at once when it fits, so that the
    // body is read into one buffer; else the body goes to the spool file from its first byte.
    void expect(std::size_t length);
    Status append(std::string_view bytes);
    // Call once after the last append; view() is valid from then on.
    Status finish();
    std::string_view view() const { return view_; }
    // Lets the pages of a spooled body leave the process's resident set once read: the bytes stay
    // readable and come back from the page cache where touched again. A body in memory keeps its
    // buffer (that is counted by the budget).
    void dropResidentPages() const;
    // Whether the body went to the spool file (it is mapped once finished).
    bool spooled() const { return map_ != nullptr; }
    // Drops what was received (a body refused half-way).
    void discard();

  private:
    Status spill();
    // Whether `more` bytes may join the ones in memory; takes the buffer's growth from the budget.
    bool roomInMemory(std::size_t more);
    void releaseMemory();
    std::filesystem::path spoolDir_;
    BodyMemoryBudget* budget_;
    std::size_t taken_ = 0;  // from the budget, for memory_'s capacity
    bool spoolAtOnce_ = false;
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
