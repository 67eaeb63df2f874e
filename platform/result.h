// platform/result.h: the library's one internal result convention.
//
// An internal operation gives a Result: its value, or a Failure saying what
// went wrong (and the errno behind it, where there is one). Nothing inside
// the library returns -1-with-errno, a bool* ok or a private "hang-up" code;
// each family turns a Failure into its public status words in one mapping
// function at the C boundary.
#pragma once

#include <cerrno>
#include <optional>
#include <type_traits>
#include <utility>

namespace ctlio {

enum class Fault {
  Timeout,      // the deadline passed before the operation completed
  HangUp,       // the far end of a line or connection is gone
  Io,           // the system refused the transfer (err tells why)
  Refused,      // a driver or device did not take the request
  BadArgument,  // refused before anything was sent
  BadReply,     // what came back is not what was asked for
  Overflow,     // more came back than there is room for
  Unsupported,  // this board or module has no such operation
};

struct Failure {
  Fault fault;
  int err = 0;  // errno behind an Io or Refused fault, else 0
};

// A Failure carrying the current errno.
inline Failure from_errno(Fault fault) { return Failure{fault, errno}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Failure failure) : failure_(failure) {}  // NOLINT
  explicit operator bool() const { return value_.has_value(); }
  bool ok() const { return value_.has_value(); }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return &*value_; }
  T value_or(T fallback) const { return value_ ? *value_ : fallback; }
  Fault fault() const { return failure_.fault; }
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_{Fault::Io};
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), failure_(failure) {}  // NOLINT
  explicit operator bool() const { return !failed_; }
  bool ok() const { return !failed_; }
  Fault fault() const { return failure_.fault; }
  const Failure& failure() const { return failure_; }

 private:
  bool failed_ = false;
  Failure failure_{Fault::Io};
};

}  // namespace ctlio
