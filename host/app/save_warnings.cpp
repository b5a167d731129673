#include "host/app/save_warnings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/flight_recorder.h"
#include "host/message_box.h"
#include "host/overlay/osd.h"
#include "host/render/notice_hold.h"
#include "platform/input_file.h"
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

// Said before play, while the player can still choose not to play: a
// session whose saves cannot reach the disk loses its progress at the end.
void HostWarnIfSavesUnwritable(void) {
  char why[256];
  if (RtlSaveDirWritable(why, sizeof why)) return;
  char cwd[1024];
  char message[1536];
  std::snprintf(message, sizeof message,
                "Saves cannot be written in %s (%s). The game runs, but its battery save and savestates will be "
                "lost when it ends.",
                getcwd(cwd, sizeof cwd) ? cwd : "the working directory", why);
  host_report_breadcrumb("saves not writable: %s", why);
  halvex_message_box("Saves cannot be written", message, true);
  snes_osd_push_notice("Saves cannot be written", 10000, kOsdNoticeSaves);
}

// A battery save that is there but cannot be read (a folder or a FIFO in its
// place, no permission) stays as it is, and this session's battery RAM does
// not replace it, so the session's battery save cannot reach its place: said
// before play, with what is played instead, while the player can still put
// it right.
void HostWarnIfBatterySaveUnreadable(void) {
  if (RtlSramWasRead()) return;
  char path[kSlotPathSize], shown[1024], backup[1024];
  RtlSramFilePath(path, sizeof path);
  message_box_path(path, shown, sizeof shown);
  const PlatformInputStatus status = platform_input_status(path);
  const char *why = status == kInputOpened      ? "a read error"
                    : status == kInputCannotOpen ? std::strerror(errno)
                                                 : platform_input_status_text(status);
  const bool from_backup = RtlSramBackupPlayed()[0] != 0;
  char played[1200];
  if (from_backup) {
    message_box_path(RtlSramBackupPlayed(), backup, sizeof backup);
    std::snprintf(played, sizeof played, "The game plays its backup %s instead", backup);
  } else {
    std::snprintf(played, sizeof played, "The game starts with an empty battery save instead");
  }
  char message[3072];
  std::snprintf(message, sizeof message,
                "The battery save %s cannot be read (%s). %s, but this session's battery save will not be "
                "written: the unreadable one is kept as it is. Close the game and make that file readable (or "
                "move it away) to save again.",
                shown, why, played);
  host_report_breadcrumb("battery save unreadable: %s; playing %s", path,
                         from_backup ? RtlSramBackupPlayed() : "an empty battery save");
  halvex_message_box("Battery save cannot be read", message, true);
  snes_osd_push_notice(from_backup ? "Battery save cannot be read. Playing its backup, not saving"
                                   : "Battery save cannot be read. Starting empty, not saving",
                       6000, kOsdNoticeSaves);
}

static const char kLostSaveTitle[] = "Save not written";

static std::string lost_save_message(void) {
  char root[1024];
  message_box_path(RtlSaveRoot(), root, sizeof root);
  return std::string("This session's save could not be written in ") + root +
         ". The progress since the last save that was written is lost.";
}

// Where no box can reach the screen, the window is the only place the player
// looks: the box's text is said there while it is still open, held until it
// has been read, instead of through the fallback once the window has gone
// (where nobody would see it).
bool HostSayLostSaveOnGameScreen(void) {
  if (halvex_message_box_place() != kMessageBoxNowhere) return false;
  const std::string message = lost_save_message();
  host_report_breadcrumb("exit: the session's save could not be written");
  std::fprintf(stderr, "[%s] %s\n", kLostSaveTitle, message.c_str());
  const std::string text = std::string(kLostSaveTitle) + "\n" + message;
  PresentNoticeUntilRead(text.c_str(), snes_osd_reading_ms(text.c_str()));
  return true;
}

// The session's last saves failed: the player is told before the process
// ends, and the exit code says so too.
void HostReportLostSave(void) {
  const std::string message = lost_save_message();
  host_report_breadcrumb("exit: the session's save could not be written");
  halvex_message_box(kLostSaveTitle, message.c_str(), true);
}
