// The name of a save: all that the door a save is read through and the
// publish a save is written through take (platform/publish.h).
//
// A save's name carries the rule a link at it is judged by, set for its
// kind in one place when the name is made, so that no reader or writer of a
// save can pick another rule, or none. And only the saves' own path
// functions make one (runtime/state/save_names.cpp, the one definition of
// SaveNameMint), so that nothing reads or writes, through the door, a file
// the saves never name. The tests' own saves, in their own folders, are
// named by SaveNameTestMint (tests/support).
#pragma once
#include <string>

struct PublishLinkRule;
struct SaveNameMint;
struct SaveNameTestMint;

class SaveName {
 public:
  // No name: what a path that does not fit gives. The door finds nothing
  // there, and the publish writes nothing.
  SaveName() = default;
  const char *path() const { return path_.c_str(); }
  const std::string &text() const { return path_; }
  bool empty() const { return path_.empty() || !rule_; }
  // The rule of the name's kind (never asked of an empty name).
  const PublishLinkRule &rule() const { return *rule_; }
  // The kind, as the saves number their kinds.
  int kind() const { return kind_; }

 private:
  friend struct SaveNameMint;
  friend struct SaveNameTestMint;
  SaveName(std::string path, const PublishLinkRule &rule, int kind) : path_(std::move(path)), rule_(&rule), kind_(kind) {}
  std::string path_;
  const PublishLinkRule *rule_ = nullptr;
  int kind_ = -1;
};
