/*
 * Looks up and stores NAME=value strings in a plain list, where the first entry with a matching
 * name counts for both reading and replacing.
 */
#include "platform/base/environment.h"

#include <unistd.h>

namespace kvr7 {

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const std::string& entry : entries()) {
    // The longer size guarantees a character after the name; requiring '=' there keeps LANG from
    // matching LANGUAGE=ja.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

ProcessEnvironment::ProcessEnvironment() {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries_.emplace_back(*e);
}

void FakeEnvironment::set(std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (std::string& existing : entries_) {
    if (existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 &&
        existing[name.size()] == '=') {
      existing = entry;
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

}  // namespace kvr7
