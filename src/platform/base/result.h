// A value or an error text: how failures travel inside the platform layer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kzc {

struct Error {
    std::string message;
};

template <class T>
class Result {
  public:
    Result(T v) : v_(std::move(v)) {}      // NOLINT(google-explicit-constructor)
    Result(Error e) : v_(std::move(e)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(v_).message; }

  private:
    std::variant<T, Error> v_;
};

// For operations that return nothing but may fail.
struct Ok {};
using Status = Result<Ok>;

inline Error fail(std::string message) {
    return Error{std::move(message)};
}

}  // namespace kzc
