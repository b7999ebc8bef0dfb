// A small result type: a value, or an error code with optional plain words that add to it (a
// system error, what exactly was wrong). Every fallible function of the modules returns one of
// these instead of a status of its own; nothing throws across a module boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "errors/error.h"

namespace wm {

// An error code and, when there is more to say, the words that say it.
struct Failure {
  Error code = Error::outOfMemory;
  std::string detail;  // may be empty: errorName(code) then says it all

  Failure() = default;
  Failure(Error c, std::string words = {}) : code(c), detail(std::move(words)) {}  // NOLINT
  // The detail when there is one, else the code's name.
  std::string words() const { return detail.empty() ? std::string(errorName(code)) : detail; }
};

// A value of T, or a Failure.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}            // NOLINT
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT
  Result(Error code) : state_(std::in_place_index<1>, Failure(code)) {}            // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The failure; only when !ok().
  const Failure& failure() const { return std::get<1>(state_); }
  Error error() const { return failure().code; }

 private:
  std::variant<T, Failure> state_;
};

// Success, or a Failure.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)), ok_(false) {}  // NOLINT
  Status(Error code) : failure_(code), ok_(false) {}                     // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Failure& failure() const { return failure_; }
  Error error() const { return failure_.code; }

  // Equal when both succeeded, or both failed with the same code (the details are not compared).
  friend bool operator==(const Status& a, const Status& b) {
    return a.ok_ == b.ok_ && (a.ok_ || a.failure_.code == b.failure_.code);
  }

 private:
  Failure failure_;
  bool ok_ = true;
};

}  // namespace wm
