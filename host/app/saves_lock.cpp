/*
 * Locks the save root chosen earlier for this run and keeps the lock's handle in one static until
 * HostUnlockSaves releases it. A lock held by another copy ends the start with a message box and a
 * breadcrumb. A folder that takes no lock is only noted on standard error, and the run goes on.
 */
#include "host/app/saves_lock.h"


#include <cstdio>

#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/message_box.h"
#include "host/host_report.h"
#include "platform/dir_lock.h"
#include "runtime/state/save_files.h"

static int s_saves_lock = -1;

void HostUnlockSaves(void) {
  platform_unlock_dir(s_saves_lock);
  s_saves_lock = -1;
}

bool HostLockSaves(void) {
  // Any lock held before is dropped first, so that a relaunch or a second in-process run can lock
  // again without keeping the old folder's lock.
  HostUnlockSaves();
  const char *root = RtlSaveRoot();
  switch (platform_lock_dir(root, &s_saves_lock)) {
    case kLockTaken:
      return true;
    case kLockUnavailable:
      std::fprintf(stderr, "[saves] %s cannot be locked; a second copy of the program on it would not be noticed\n",
                   root);
      return true;
    case kLockHeldElsewhere:
      break;
  }
  char shown[1024], message[1536];
  message_box_path(root, shown, sizeof shown);
  const char *name = g_host.game && g_host.game->display_name ? g_host.game->display_name : "the game";
  std::snprintf(message, sizeof message,
                "%s is already running with the saves in %s. Two copies would overwrite each other's battery "
                "save and savestates, so this one does not start: close the other one first.",
                name, shown);
  host_report_breadcrumb("saves folder in use by another running copy: %s", root);
  halvex_message_box("Already running", message);
  return false;
}
