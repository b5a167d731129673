/*
 * Records each variable's prior value before changing it and restores them in reverse order on
 * destruction.
 */
#include "support/saved_env.h"

#include <cstdlib>

void SavedEnv::remember(const std::string &name) {
  const char *old = std::getenv(name.c_str());
  // Each change is recorded, even for a name already recorded, so reverse order restores the value
  // from before the first change.
  before.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void SavedEnv::set(const std::string &assignment) {
  const size_t eq = assignment.find('=');
  const std::string name = assignment.substr(0, eq);
  remember(name);
  setenv(name.c_str(), eq == std::string::npos ? "" : assignment.c_str() + eq + 1, 1);
}

void SavedEnv::unset(const std::string &name) {
  remember(name);
  unsetenv(name.c_str());
}

SavedEnv::~SavedEnv() {
  for (auto it = before.rbegin(); it != before.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
}
