// A value or an error (its kind and a text): how failures travel inside the app and the service.
// Both are [[nodiscard]]: a failure that nobody looks at is a failure reported as success.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kzc {

// What kind of failure it is, for callers that answer differently: a look-up that found nothing is
// not a database that could not answer.
enum class ErrorKind {
    Failed,       // anything else
    Invalid,      // the input was refused
    NotFound,     // asked for something that is not there
    Unavailable,  // the other side (a database, a service, a device) could not answer
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failed;
};

template <class T>
class [[nodiscard]] Result {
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
    ErrorKind errorKind() const { return std::get<1>(v_).kind; }

  private:
    std::variant<T, Error> v_;
};

// For operations that return nothing but may fail.
struct Ok {};
using Status = Result<Ok>;

inline Error fail(std::string message, ErrorKind kind = ErrorKind::Failed) {
    return Error{std::move(message), kind};
}

}  // namespace kzc
