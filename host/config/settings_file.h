// The one writer of the settings files that every copy of the program
// started in their folder shares (config.ini, its default file,
// keybinds.ini, rom.cfg): two ROMs may run side by side there.
//
// A write holds the lock of the folder the file is in (the end of its chain
// of links, or the name's own folder where the link itself is replaced)
// while it reads what it starts from and publishes the new file
// through the file's shared temporary name, so that one copy never removes
// or renames over another's temporary file, never reads a file another is
// about to replace, and a rewrite starts from the file as the other copy
// left it. The lock is the folder's own (platform/dir_lock.h), which the
// claim of a saves folder in it also takes for a moment; each holder keeps
// it for the few milliseconds of one write.
//
// Another process may hold it far longer (a stalled disk, a stopped copy).
// Each write says what it then does: it goes ahead without the lock through
// a temporary name of this process's own, which no other process removes
// nor renames over, so that each copy's change lands whole and the later
// rename wins; or it writes nothing and a later start writes the file. A
// file system without locks has none to take, and a write goes ahead as one
// without the lock does.
//
// Under the lock a temporary file at the shared name is no write in
// progress but what a kill left, and so is one at the own name of a process
// that is no longer running: the start-up sweep clears both (plain files
// only, never through a link), so that nothing a killed write left stays.
#pragma once
#include <functional>
#include <string>

#include "platform/publish.h"

// What a write does when another process held the folder's lock all the
// while it waited.
enum SettingsLockMiss {
  kSettingsWriteWithoutLock,  // writes all the same, through a temporary name of its own
  kSettingsLeaveForLater,     // writes nothing now
};

enum SettingsWriteResult {
  kSettingsWritten = 0,
  kSettingsNotNeeded,   // the composer wanted nothing written (a file is there by now...)
  kSettingsFolderHeld,  // another process held the folder, and nothing was written
  kSettingsNotWritten,  // the publish failed: the write's publish status and failure (and errno) say why
};

struct SettingsFileWrite {
  const char *path;
  const char *tag;  // the start of the lines the writer says: "[config.ini]", "[Keybinds]"
  SettingsLockMiss lock_miss;
  // A link at the name: the player's settings file is written where it
  // leads (a dotfiles folder), never through another user's link in a
  // folder others can write in nor over what is no regular file
  // (platform_publish_link_place); a record that is the program's own
  // (rom.cfg) replaces the link by itself, and what it leads to stays.
  PublishLinks links = kFollowLinks;
  PublishStatus publish = kPublished;  // out: what the publish gave, when one was tried
  PublishFailure failure{};            // out: what stopped a publish that failed
};

// Asked once the lock is held (or the write goes ahead without it), with the
// file as it is then: the text to publish, or false to write nothing.
using SettingsComposer = std::function<bool(std::string *text)>;

SettingsWriteResult settings_file_write(SettingsFileWrite *write, const SettingsComposer &compose);
// Clears what writes of path cut short left beside it, under the folder's
// lock, and says each file removed; when another process holds the lock all
// the while, says what it leaves for another start. Nothing is locked when
// nothing is there. links: as the file's writes go (the folder locked).
void settings_file_sweep(const char *path, const char *tag, PublishLinks links = kFollowLinks);
