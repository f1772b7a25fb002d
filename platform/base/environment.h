// The program's environment strings (NAME=value), as DOS hands them to a program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr7 {

class Environment {
 public:
  virtual ~Environment() = default;
  // The environment strings in order.
  virtual const std::vector<std::string>& entries() const = 0;
  // The value of the first entry NAME=..., or nothing.
  std::optional<std::string> get(std::string_view name) const;
};

// The process environment, read once when made.
class ProcessEnvironment final : public Environment {
 public:
  ProcessEnvironment();
  const std::vector<std::string>& entries() const override { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// An environment given by a test.
class FakeEnvironment final : public Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::vector<std::string> entries) : entries_(std::move(entries)) {}
  const std::vector<std::string>& entries() const override { return entries_; }
  void set(std::string_view name, std::string_view value);

 private:
  std::vector<std::string> entries_;
};

}  // namespace kvr7
