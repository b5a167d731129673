// The tests' own saves: a save's name (platform/save_name.h) for any file
// of a test's folder, with the rule the test judges it by (by default that
// of a file the player keeps), where the program's own names are made only
// by the saves' path functions.
#pragma once
#include "platform/publish.h"

struct SaveNameTestMint {
  static SaveName named(const char *path, const PublishLinkRule &rule) { return SaveName(path ? path : "", rule, -1); }
};

inline SaveName test_save(const char *path, const PublishLinkRule *rule = nullptr) {
  return SaveNameTestMint::named(path, rule ? *rule : *platform_kept_file_rule());
}

// A state a test names as the player names one for --resume-state: followed
// to whatever name it leads.
inline SaveName test_player_named(const char *path) {
  return SaveNameTestMint::named(path, *platform_player_named_rule());
}
