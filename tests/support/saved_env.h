// Environment variables changed for a span of a test: each one set or unset
// through a SavedEnv has its earlier value (or none) back when it ends, the
// last change undone first.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SavedEnv {
  SavedEnv() = default;
  SavedEnv(const SavedEnv &) = delete;
  SavedEnv &operator=(const SavedEnv &) = delete;
  ~SavedEnv();
  // "NAME=value"; a text without "=" sets NAME to the empty value.
  void set(const std::string &assignment);
  void unset(const std::string &name);

 private:
  void remember(const std::string &name);
  std::vector<std::pair<std::string, std::optional<std::string>>> before;
};
