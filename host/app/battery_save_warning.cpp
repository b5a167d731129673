/*
 * Warns before play when the battery save will not be written. RtlSramPlace reports what blocks
 * the save, and that becomes a message box, a log breadcrumb and an on-screen notice. block_of
 * supplies the box title and the start of the notice, say_what the sentence on the obstacle, and
 * advice the closing remedy. HostWarnIfBatterySaveNotWritten joins these with a sentence on which
 * save the game plays.
 */
#include "host/app/battery_save_warning.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_report.h"
#include "host/message_box.h"
#include "host/overlay/osd.h"
#include "platform/publish.h"
#include "runtime/state/save_files.h"

namespace {

struct Block {
  const char *title;
  const char *notice;
};

Block block_of(PublishPlace place) {
  switch (place) {
    case kPlaceReadOnly: return {"Battery save is read-only", "Battery save is read-only"};
    case kPlaceNoFolder: return {"Battery save cannot be reached", "Battery save folder missing"};
    case kPlaceNotOurs: return {"Battery save is another user's", "Battery save is another user's"};
    default: return {"Battery save cannot be written", "Battery save cannot be written"};
  }
}

// What stands in the way, as the box's first sentence.
void say_what(PublishPlace place, const char *save, const char *detail, bool is_backup, char *out, size_t size) {
  // Both paths are shortened for the box. Only the missing-folder case names the save and its
  // target together, and the fallback prints detail as given, in parentheses.
  char shown[1024];
  message_box_path(detail, shown, sizeof shown);
  char save_shown[1024];
  message_box_path(save, save_shown, sizeof save_shown);
  switch (place) {
    case kPlaceReadOnly:
      std::snprintf(out, size, "The battery save%s %s is read-only.", is_backup ? "'s backup" : "", shown);
      break;
    case kPlaceNoFolder:
      std::snprintf(out, size,
                    "The battery save %s is a link into %s, a folder that is not there (a drive that is not "
                    "mounted, a folder not synced yet?).",
                    save_shown, shown);
      break;
    case kPlaceNotOurs:
      std::snprintf(out, size,
                    "The battery save%s %s belongs to another user, and its folder lets only a file's owner "
                    "replace it.",
                    is_backup ? "'s backup" : "", shown);
      break;
    default:
      std::snprintf(out, size, "The battery save %s cannot be written (%s).", save_shown, detail);
      break;
  }
}

const char *advice(PublishPlace place) {
  switch (place) {
    case kPlaceReadOnly: return "the read-only file is kept as it is. Make it writable to save again.";
    case kPlaceNoFolder:
      return "nothing takes the place of the save kept there. Close the game and make that folder available to "
             "save again.";
    case kPlaceNotOurs: return "close the game and keep your saves in a folder of your own to save.";
    default: return "close the game and put that right to save again.";
  }
}

}  // namespace

void HostWarnIfBatterySaveNotWritten(void) {
  char detail[1024];
  const PublishPlace place = RtlSramPlace(detail, sizeof detail);
  // A saves folder that cannot be written has said so already.
  if (place == kPlaceFree || !RtlSaveDirWritable(nullptr, 0)) return;
  char save[kSlotPathSize];
  if (!RtlSramFilePath(save, sizeof save)) return;
  // The backup is what stands in the way: "it" would be taken for that.
  const bool is_backup = std::strcmp(detail, (platform_link_target(save) + ".bak").c_str()) == 0;
  char what[2200];
  say_what(place, save, detail, is_backup, what, sizeof what);
  const char *played_path = RtlSramPlayed();
  char played[1200];
  const char *notice = "Starting empty, not saving";
  // An empty played path means the game starts empty. The save's own path, when the save itself is
  // blocked, reads "plays it". Any other path is named, and its notice says "Playing it" only when
  // that path is the save's. For example, a read-only save played as loaded gives "The battery
  // save X is read-only. The game plays it, but this session's battery save will not be written:
  // the read-only file is kept as it is..."
  if (!played_path[0]) {
    std::snprintf(played, sizeof played, "The game starts with an empty battery save");
  } else if (std::strcmp(played_path, save) == 0 && !is_backup) {
    std::snprintf(played, sizeof played, "The game plays it");
    notice = "Playing it, not saving";
  } else {
    char shown[1024];
    message_box_path(played_path, shown, sizeof shown);
    std::snprintf(played, sizeof played, "The game plays %s", shown);
    notice = std::strcmp(played_path, save) == 0 ? "Playing it, not saving" : "Playing a backup, not saving";
  }
  // Each buffer is filled by snprintf, so an overlong path shortens the message rather than
  // overrunning it.
  char message[4096];
  std::snprintf(message, sizeof message, "%s %s, but this session's battery save will not be written: %s", what,
                played, advice(place));
  const Block block = block_of(place);
  host_report_breadcrumb("battery save will not be written: %s (%s)", block.title, detail);
  halvex_message_box(block.title, message, true);
  char said[160];
  std::snprintf(said, sizeof said, "%s. %s", block.notice, notice);
  snes_osd_push_notice(said, 6000, kOsdNoticeSaves);
}
