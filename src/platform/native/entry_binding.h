// Binding of one library's entry points once per process, shared by the per-library classes.
#pragma once

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/native/native_library.h"

namespace kzc::native {

// Looks `name` up and converts it to the function pointer type Fn.
template <class Fn>
Result<Fn> bindEntry(const NativeLibrary& library, const std::string& name) {
    Result<void*> address = library.symbol(name);
    if (!address.ok()) return fail(address.error());
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(void*));
    std::memcpy(&fn, &address.value(), sizeof(fn));
    return Result<Fn>(fn);
}

// Keeps the bound entry points of one library (Bound is filled by Bind(const NativeLibrary&)),
// or the error of the last attempt until the search folder changes.
template <class Bound>
class BoundLibrary {
  public:
    template <class Bind>
    Result<Bound*> get(const char* fileName, Bind bind) {
        std::lock_guard lock(mutex_);
        if (bound_) return &*bound_;
        const std::uint64_t generation = NativeLibraries::searchGeneration();
        if (!error_.empty() && generation == errorGeneration_) return fail(error_);
        Result<NativeLibrary*> library = NativeLibraries::load(fileName);
        if (!library.ok()) return remember(library.error(), generation);
        Result<Bound> made = bind(**library);
        if (!made.ok()) return remember(made.error(), generation);
        bound_.emplace(std::move(made.value()));
        return &*bound_;
    }

  private:
    Error remember(const std::string& message, std::uint64_t generation) {
        error_ = message;
        errorGeneration_ = generation;
        return fail(message);
    }

    std::mutex mutex_;
    std::optional<Bound> bound_;
    std::string error_;
    std::uint64_t errorGeneration_ = 0;
};

}  // namespace kzc::native
