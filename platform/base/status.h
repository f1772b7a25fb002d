// What an operation of our own layer below the described one gives back when it can fail: its
// value, or the reason it failed (one line of English that names what failed, as the user is
// shown it).  The described operations return their ResultCode instead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace kvr7 {

// The reason an operation failed; it becomes a failed Status of any kind.
struct Failure {
  std::string reason;
};

template <class T>
class [[nodiscard]] Status {
 public:
  // A value (not a null pointer standing for a failure: that is a Failure with its reason).
  template <class U>
  requires std::is_constructible_v<T, U&&> &&
      (!std::is_same_v<std::remove_cvref_t<U>, std::nullptr_t>)&&(
          !std::is_same_v<std::remove_cvref_t<U>, Status>)&&(!std::is_same_v<std::remove_cvref_t<U>,
                                                                             Failure>)
          Status(U&& value)
      : value_(std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)
  Status(Failure failure) : reason_(std::move(failure.reason)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  // The value, moved out (the Status keeps an empty one).
  T take() { return std::move(*value_); }
  // Why it failed; empty when it did not.
  const std::string& reason() const { return reason_; }

 private:
  std::optional<T> value_;
  std::string reason_;
};

// An operation that gives back nothing but whether it succeeded.
template <>
class [[nodiscard]] Status<void> {
 public:
  Status() = default;
  Status(Failure failure) : failed_(true), reason_(std::move(failure.reason)) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};

}  // namespace kvr7
