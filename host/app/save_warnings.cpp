#include "host/app/save_warnings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/app/program_saves.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/message_box.h"
#include "host/overlay/osd.h"
#include "host/render/notice_hold.h"
#include "host/session_end.h"
#include "platform/exe_paths.h"
#include "platform/file_info.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "runtime/console_globals.h"
#include "runtime/state/autosave_resume.h"
#include "runtime/state/battery_read.h"
#include "runtime/state/save_files.h"
#include "runtime/state/session_saves.h"
#include "runtime/state/snapshot.h"
#include "runtime/state/stale_temporaries.h"

namespace {

void say_obstacle(SessionObstacle obstacle, const char *why, PublishPlace place = kPlaceFree) {
  RtlSessionObstacleSaid(obstacle, why, place);
}

// An autosave that stays as it is (no name free to keep it apart) costs the
// battery save nothing.
bool battery_save_loss_announced(void) { return (RtlSessionObstaclesSaid() & ~kObstacleAutosaveKeptApart) != 0; }

// The start resumed the autosave: its battery RAM is what plays, whatever
// the battery save's file held (runtime/state/autosave_resume.h).
bool autosave_played(void) { return RtlAutosaveStarted() == kAutosaveResumed; }

// The last part of a path: what the screen has room for.
std::string file_name_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The autosave's file as a box names it.
std::string autosave_shown(void) {
  char path[kSlotPathSize], shown[1024];
  if (!RtlSaveSlotPath(kAutosaveSlot, path, sizeof path)) return "saveauto.sav";
  message_box_path(path, shown, sizeof shown);
  return shown;
}

// Each thing said of the saves is a block of its own on screen, an empty
// line between them, so that one never reads on into the next.
void push_notices(const std::vector<std::string> &notices) {
  std::string text;
  for (const std::string &notice : notices) text += (text.empty() ? "" : "\n\n") + notice;
  if (!text.empty()) snes_osd_push_notice(text.c_str(), 6000, kOsdNoticeSaves);
}

// What the screen says, as the log does, of a battery save that goes to the
// backup for want of a name of its own.
std::string backup_replaced_next(const std::string &backup) {
  return "Battery save goes to " + file_name_of(backup) + ", which the next save replaces: no name is free to keep it";
}

struct Block {
  const char *title;
  const char *notice;
};

Block block_of(PublishPlace place) {
  switch (place) {
    case kPlaceReadOnly: return {"Battery save is read-only", "Battery save is read-only"};
    case kPlaceNoFolder: return {"Battery save cannot be reached", "Battery save folder missing"};
    case kPlaceNotOurs: return {"Battery save is another user's", "Battery save is another user's"};
    case kPlaceOthersLink: return {"Battery save is another user's link", "Battery save is another user's link"};
    case kPlaceOthersFolder:
      return {"Battery save is in another user's folder", "Battery save is in another user's folder"};
    case kPlaceOtherFile:
    case kPlaceOtherName:
    case kPlaceLinkLoop:
    case kPlaceNotAFile: return {"Battery save link not followed", "Battery save link not followed"};
    default: return {"Battery save cannot be written", "Battery save cannot be written"};
  }
}

// A save whose name leads through another user's link in a shared folder:
// the link, which is the save's own name as a rule, and that it is not
// followed; or into another user's folder there, and that it is not entered.
void say_others_link(const char *what, const char *save_shown, const char *link, char *out, size_t size) {
  char link_shown[1024];
  message_box_path(link, link_shown, sizeof link_shown);
  if (std::strcmp(save_shown, link_shown) == 0) {
    std::snprintf(out, size, "%s %s is a link another user owns, in a folder others can write: it is not followed.",
                  what, save_shown);
  } else {
    std::snprintf(out, size,
                  "%s %s leads through %s, a link another user owns, in a folder others can write: it is not "
                  "followed.",
                  what, save_shown, link_shown);
  }
}
void say_others_folder(const char *what, const char *save_shown, const char *folder, char *out, size_t size) {
  char folder_shown[1024];
  message_box_path(folder, folder_shown, sizeof folder_shown);
  std::snprintf(out, size, "%s %s leads through %s, another user's folder in a shared folder: it is not entered.", what,
                save_shown, folder_shown);
}

// What stands in the way, as the box's first sentence.
void say_what(PublishPlace place, const char *save, const char *detail, char *out, size_t size) {
  char shown[1024];
  message_box_path(detail, shown, sizeof shown);
  char save_shown[1024];
  message_box_path(save, save_shown, sizeof save_shown);
  switch (place) {
    case kPlaceReadOnly:
      std::snprintf(out, size, "The battery save %s is read-only.", shown);
      break;
    case kPlaceNoFolder:
      std::snprintf(out, size,
                    "The battery save %s is a link into %s, a folder that is not there (a drive that is not "
                    "mounted, a folder not synced yet?).",
                    save_shown, shown);
      break;
    case kPlaceNotOurs:
      std::snprintf(out, size,
                    "The battery save %s belongs to another user, and its folder lets only a file's owner "
                    "replace it.",
                    shown);
      break;
    case kPlaceOthersLink: say_others_link("The battery save", save_shown, detail, out, size); break;
    case kPlaceOthersFolder: say_others_folder("The battery save", save_shown, detail, out, size); break;
    case kPlaceOtherFile:
      std::snprintf(out, size, "The battery save %s is a link to %s, which is not a battery save of this game: it is "
                    "not followed.", save_shown, shown);
      break;
    case kPlaceOtherName:
      std::snprintf(out, size, "The battery save %s is a link to %s, a file of another name: it is not followed.",
                    save_shown, shown);
      break;
    case kPlaceNotAFile:
      std::snprintf(out, size,
                    "The battery save %s is a link to %s, which is not a file but a FIFO, a device, a socket or a "
                    "folder: it is not followed, and nothing beside it is read.",
                    save_shown, shown);
      break;
    case kPlaceLinkLoop:
      std::snprintf(out, size,
                    "The battery save %s is a loop of links, which leads to no file at all: it is not followed, and "
                    "nothing beside it is read.",
                    save_shown);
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
    case kPlaceOthersLink:
      return "the link and what it leads to are kept as they are. Close the game and keep your saves in a folder of "
             "your own to save.";
    case kPlaceOthersFolder:
      return "that folder and what it holds are kept as they are. Close the game and keep your saves in a folder of "
             "your own to save.";
    case kPlaceOtherFile:
    case kPlaceOtherName:
    case kPlaceLinkLoop:
    case kPlaceNotAFile:
      return "the link and what it leads to are kept as they are. Close the game and remove that link (or point it "
             "at a save.srm of this game) to save again.";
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
  char what[2200];
  say_what(place, save, detail, what, sizeof what);
  const char *played_path = RtlSramPlayed();
  char played[1200];
  const char *notice = "Starting empty, not saving";
  // The autosave holds battery RAM and falls with a battery save the game
  // could not read (a link into a folder that is not there, another user's
  // link): then nothing of the session is kept, and the words say so.
  const bool nothing_kept = autosave_played() && !RtlAutosaveKeptWithoutBatterySave();
  if (autosave_played()) {
    std::snprintf(played, sizeof played, "The game resumes the autosave %s", autosave_shown().c_str());
    notice = nothing_kept ? "Resumed the autosave, not saving" : "Resumed the autosave";
  } else if (!played_path[0]) {
    std::snprintf(played, sizeof played, "The game starts with an empty battery save");
  } else if (std::strcmp(played_path, save) == 0) {
    std::snprintf(played, sizeof played, "The game plays it");
    notice = "Playing it, not saving";
  } else {
    char shown[1024];
    message_box_path(played_path, shown, sizeof shown);
    std::snprintf(played, sizeof played, "The game plays %s", shown);
    notice = "Playing a backup, not saving";
  }
  char message[4096];
  if (nothing_kept) {
    std::snprintf(message, sizeof message,
                  "%s %s, but neither this session's battery save nor its autosave will be written (the autosave "
                  "holds battery RAM, and is kept only beside the battery save it goes with), so nothing of this "
                  "session is kept: %s",
                  what, played, advice(place));
  } else {
    std::snprintf(message, sizeof message, "%s %s, but this session's battery save will not be written: %s", what,
                  played, advice(place));
  }
  const Block block = block_of(place);
  host_report_breadcrumb("battery save will not be written: %s (%s)%s", block.title, detail,
                         nothing_kept ? "; nor the autosave, which falls with it" : "");
  char why[1200];
  std::snprintf(why, sizeof why, "%s (%s)", block.title, detail);
  say_obstacle(kObstacleBatteryPlace, why, place);
  halvex_message_box(block.title, message, true);
  char said[160];
  std::snprintf(said, sizeof said, "%s. %s", block.notice, notice);
  snes_osd_push_notice(said, 6000, kOsdNoticeSaves);
}

namespace {

// Another user's file at the autosave's name in a shared saves folder (a
// copy of their game, whatever it holds): the start did not resume it, and
// no session's autosave replaces it or moves it aside, so nothing of this
// session's place in the game is kept unless the player saves elsewhere.
void warn_autosave_of_another_user(const char *save, const char *save_shown, const char *file) {
  char shown[1024], what[2400];
  message_box_path(file, shown, sizeof shown);
  if (std::strcmp(save_shown, shown) == 0) {
    std::snprintf(what, sizeof what,
                  "The autosave %s belongs to another user, in a folder others can write: it is not resumed.",
                  save_shown);
  } else {
    std::snprintf(what, sizeof what,
                  "The autosave %s leads to %s, which belongs to another user, in a folder others can write: it is "
                  "not resumed.",
                  save_shown, shown);
  }
  char message[4096];
  std::snprintf(message, sizeof message,
                "%s The game plays, but this session's autosave will not be written: that file is kept as it is. "
                "Close the game and keep your saves in a folder of your own to keep the autosave again.",
                what);
  host_report_breadcrumb("autosave will not be written: %s is another user's file in a shared folder", file);
  std::string why = std::string(save) + " is another user's file in a shared folder";
  if (std::strcmp(save, file) != 0) why += std::string(" (") + file + ")";
  say_obstacle(kObstacleAutosavePlace, why.c_str(), kPlaceNotOurs);
  halvex_message_box("Autosave is another user's", message, true);
  snes_osd_push_notice("Autosave is another user's. Not resumed, not saving", 6000, kOsdNoticeSaves);
}

}  // namespace

// The autosave's name is a link it is not written through, or another user's
// file: said before play, as a battery save that will not be written is, so
// that the player can put it right before the session's place in the game is
// lost at its end.
void HostWarnIfAutosaveNotWritten(bool autosave) {
  char detail[1024];
  const PublishPlace place = autosave ? RtlAutosavePlace(detail, sizeof detail) : kPlaceFree;
  // A saves folder that cannot be written has said so already.
  if (place == kPlaceFree || !RtlSaveDirWritable(nullptr, 0)) return;
  char save[kSlotPathSize], save_shown[1024], shown[1024];
  if (!RtlSaveSlotPath(kAutosaveSlot, save, sizeof save)) return;
  if (place == kPlaceNotOurs) {
    message_box_path(save, save_shown, sizeof save_shown);
    warn_autosave_of_another_user(save, save_shown, detail);
    return;
  }
  message_box_path(save, save_shown, sizeof save_shown);
  message_box_path(detail, shown, sizeof shown);
  char what[2200];
  const char *fix = "remove that link (or point it at a savestate of this ROM)";
  switch (place) {
    case kPlaceOthersLink:
      say_others_link("The autosave", save_shown, detail, what, sizeof what);
      fix = "keep your saves in a folder of your own";
      break;
    case kPlaceOthersFolder:
      say_others_folder("The autosave", save_shown, detail, what, sizeof what);
      fix = "keep your saves in a folder of your own";
      break;
    case kPlaceNoFolder:
      std::snprintf(what, sizeof what,
                    "The autosave %s is a link into %s, a folder that is not there (a drive that is not mounted, a "
                    "folder not synced yet?).",
                    save_shown, shown);
      fix = "make that folder available";
      break;
    case kPlaceNotAFile:
      std::snprintf(what, sizeof what,
                    "The autosave %s is a link to %s, which is not a file but a FIFO, a device, a socket or a folder.",
                    save_shown, shown);
      break;
    case kPlaceOtherName:
      std::snprintf(what, sizeof what, "The autosave %s is a link to %s, a file of another name.", save_shown, shown);
      break;
    case kPlaceLinkLoop:
      std::snprintf(what, sizeof what, "The autosave %s is a loop of links, which leads to no file at all.", save_shown);
      break;
    default:
      std::snprintf(what, sizeof what, "The autosave %s is a link to %s, which is not a savestate of this ROM.",
                    save_shown, shown);
      break;
  }
  char message[4096];
  std::snprintf(message, sizeof message,
                "%s The game plays, but this session's autosave will not be written: the link and what it leads to "
                "are kept as they are. Close the game and %s to keep the autosave again.",
                what, fix);
  const char *words = platform_link_refusal_words(place, detail);
  const char *is = place == kPlaceOthersFolder ? "leads into" : "is";
  host_report_breadcrumb("autosave will not be written: %s %s %s (%s)", save, is, words, detail);
  const std::string why = std::string(save) + " " + is + " " + words + " (" + detail + ")";
  say_obstacle(kObstacleAutosavePlace, why.c_str(), place);
  halvex_message_box("Autosave will not be written", message, true);
  snes_osd_push_notice("Autosave will not be written", 6000, kOsdNoticeSaves);
}

// A link on the way to the saves folder (the folder itself, or one above it)
// that leads to nothing: a drive that is not mounted, a synced folder not
// there yet. The system's "No such file or directory" alone is no help,
// since the player sees the link there. The link and where it points, as
// full paths; false when no such link is on the way.
static bool link_to_nothing_on_the_way(const char *root, std::string *link, std::string *target) {
  std::filesystem::path walked;
  for (const std::filesystem::path &part : std::filesystem::path(root)) {
    walked /= part;
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(walked, ec))) {
      if (ec) return false;  // nothing there, or no way to look: not a link's doing
      continue;
    }
    if (std::filesystem::exists(std::filesystem::status(walked, ec))) continue;
    if (ec != std::errc::no_such_file_or_directory) return false;
    std::filesystem::path to = std::filesystem::read_symlink(walked, ec);
    if (ec) return false;
    if (to.is_relative()) to = (walked.parent_path() / to).lexically_normal();
    char shown[kPlatformPathCapacity];
    message_box_path(walked.c_str(), shown, sizeof shown);
    *link = shown;
    message_box_path(to.c_str(), shown, sizeof shown);
    *target = shown;
    return true;
  }
  return false;
}

// Said before play, while the player can still choose not to play: a
// session whose saves cannot reach the disk loses its progress at the end.
void HostWarnIfSavesUnwritable(void) {
  char why[256];
  if (RtlSaveDirWritable(why, sizeof why)) return;
  char cwd[kPlatformPathCapacity];
  const char *here = getcwd(cwd, sizeof cwd) ? cwd : "the working directory";
  const std::string lost = "The game runs, but its battery save and savestates will be lost when it ends.";
  std::string link, target, message;
  bool others_folder = false;
  if (RtlSaveRootOthersLink(&link, &others_folder) && others_folder) {
    // Another user's folder is theirs to fill: nothing of the player's goes
    // into it. The player's own link that leads there is the player's to
    // change.
    char shown[kPlatformPathCapacity];
    message_box_path(link.c_str(), shown, sizeof shown);
    std::error_code ec;
    const bool own_link = link != RtlSaveRoot() && std::filesystem::is_symlink(std::filesystem::symlink_status(RtlSaveRoot(), ec));
    message = "Saves cannot be written in " + std::string(here) + ": " + shown +
              " is another user's folder in a shared folder: it is not entered, and nothing of theirs is read or "
              "written. " + lost + " To save, close the game and start it from a folder of your own" +
              (own_link ? ", or make the link " + std::string(RtlSaveRoot()) + " lead to a folder of your own."
                        : ", or ask the folder's owner to move it out of the shared folder.");
  } else if (!link.empty()) {
    // Another user's link is theirs to keep: only they can remove it from a
    // shared folder, and nothing of the player's goes through it.
    char shown[kPlatformPathCapacity];
    message_box_path(link.c_str(), shown, sizeof shown);
    message = "Saves cannot be written in " + std::string(here) + ": " + shown +
              " is a link another user owns, in a folder others can write: it is not followed, and nothing is made "
              "through it. " + lost +
              " To save, close the game and start it from a folder of your own, or ask the link's owner to remove it.";
  } else if (link_to_nothing_on_the_way(RtlSaveRoot(), &link, &target)) {
    message = "Saves cannot be written in " + std::string(here) + ": " + link + " is a link to " + target +
              ", a folder that is not there (a drive that is not mounted, a folder not synced yet?). " + lost +
              " To play the saves kept there, close the game, mount that drive (or make that folder available) "
              "and start the game again.";
  } else {
    message = "Saves cannot be written in " + std::string(here) + " (" + why + "). " + lost;
  }
  host_report_breadcrumb("saves not writable: %s", why);
  char said[512];
  std::snprintf(said, sizeof said, "saves cannot be written (%s)", why);
  say_obstacle(kObstacleSavesFolder, said);
  halvex_message_box("Saves cannot be written", message.c_str(), true);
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
  // As the start's one reading found it.
  int error = 0;
  const PlatformInputStatus status = RtlSramReadStatus(&error);
  // What it is, and what puts it right: a folder or a FIFO is moved away, a
  // file is made readable.
  char what[1200];
  const char *kept = "the unreadable one is kept as it is";
  const char *fix = "make that file readable (or move it away)";
  if (status == kInputReplaced) {
    // Where the file the walk held could not be opened through it, another
    // file took its place between the look and the open.
    std::snprintf(what, sizeof what, "The battery save %s cannot be read: it was replaced while the game read it.",
                  shown);
    kept = "the file there now is kept as it is";
    fix = "start it again (it reads the file there now)";
  } else if (status == kInputNotRegular && error == EISDIR) {
    std::snprintf(what, sizeof what, "The battery save %s cannot be read: it is a folder, not a file.", shown);
    kept = "the folder is kept as it is";
    fix = "move that folder out of the saves folder (or rename it)";
  } else if (status == kInputNotRegular) {
    std::snprintf(what, sizeof what,
                  "The battery save %s cannot be read: it is not a file but a FIFO, a device or a socket.", shown);
    kept = "it is kept as it is";
    fix = "move it out of the saves folder";
  } else {
    std::snprintf(what, sizeof what, "The battery save %s cannot be read (%s).", shown,
                  status == kInputOpened ? "a read error" : std::strerror(error));
  }
  const bool from_backup = RtlSramBackupPlayed()[0] != 0;
  char played[1200];
  if (autosave_played()) {
    std::snprintf(played, sizeof played, "The game resumes the autosave %s instead", autosave_shown().c_str());
  } else if (from_backup) {
    message_box_path(RtlSramBackupPlayed(), backup, sizeof backup);
    std::snprintf(played, sizeof played, "The game plays its backup %s instead", backup);
  } else {
    std::snprintf(played, sizeof played, "The game starts with an empty battery save instead");
  }
  char message[3072];
  std::snprintf(message, sizeof message,
                "%s %s, but this session's battery save will not be written: %s. Close the game and %s to save "
                "again.",
                what, played, kept, fix);
  host_report_breadcrumb("battery save unreadable: %s; playing %s", path,
                         autosave_played() ? "the autosave"
                         : from_backup     ? RtlSramBackupPlayed()
                                           : "an empty battery save");
  char why[512];
  std::snprintf(why, sizeof why, "%s cannot be read", path);
  say_obstacle(kObstacleBatteryUnread, why);
  halvex_message_box("Battery save cannot be read", message, true);
  snes_osd_push_notice(autosave_played() ? "Battery save cannot be read. Resumed the autosave, not saving"
                       : from_backup       ? "Battery save cannot be read. Playing its backup, not saving"
                                           : "Battery save cannot be read. Starting empty, not saving",
                       6000, kOsdNoticeSaves);
}

// Where no box can reach the screen, the window is the only place the player
// looks: the box's text is said there while it is still open, held until it
// has been read, instead of through the fallback once the window has gone
// (where nobody would see it).
bool HostSayLostSaveOnGameScreen(void) {
  if (halvex_message_box_place() != kMessageBoxNowhere) return false;
  const std::string message = HostLostSaveMessage();
  host_report_breadcrumb("exit: the session's save could not be written");
  std::fprintf(stderr, "[%s] %s\n", kHostLostSaveTitle, message.c_str());
  const std::string text = std::string(kHostLostSaveTitle) + "\n" + message;
  PresentNoticeUntilRead(text.c_str(), snes_osd_reading_ms(text.c_str()));
  return true;
}

// A battery save shorter than battery RAM (cut off, or another program's):
// what is played instead, and that the short file is kept for the player to
// recover rather than rotated away.
void HostWarnIfBatterySaveShort(void) {
  const long length = RtlSramShortLength();
  if (length < 0 || !g_sram_size) return;
  char path[kSlotPathSize], shown[1024], played[1024], kept_as[1024];
  RtlSramFilePath(path, sizeof path);
  message_box_path(path, shown, sizeof shown);
  const char *played_path = RtlSramPlayed();
  char what[1200];
  if (autosave_played()) {
    std::snprintf(what, sizeof what,
                  "It is no battery save put there after the autosave: the game resumes the autosave %s instead.",
                  autosave_shown().c_str());
  } else if (std::strcmp(played_path, path) == 0) {
    std::snprintf(what, sizeof what, "The game plays the %ld bytes it holds, the rest of battery RAM empty.", length);
  } else if (played_path[0]) {
    message_box_path(played_path, played, sizeof played);
    std::snprintf(what, sizeof what, "The game plays %s instead.", played);
  } else {
    std::snprintf(what, sizeof what, "The game starts with an empty battery save instead.");
  }
  char kept[2600];
  char moved[1024];
  KeptApartHow how = kKeptApartNot;
  if (!battery_save_loss_announced() && RtlSramKeptApartAs(moved, sizeof moved, &how)) {
    message_box_path(moved, kept_as, sizeof kept_as);
    if (how == kKeptApartNoName) {
      std::snprintf(kept, sizeof kept,
                    "Every name to keep the short file apart under is taken (%s to %s-99): when this session's "
                    "battery save is written, it moves to the backup, which the next save replaces.",
                    file_name_of(moved).c_str(), file_name_of(moved).c_str());
    } else {
      std::snprintf(kept, sizeof kept,
                    how == kKeptApartAlready ? "The short file is kept: %s holds its very bytes already."
                                             : "The short file is kept: when this session's battery save is written, "
                                               "it moves to %s rather than to the backup.",
                    kept_as);
    }
  } else {
    std::snprintf(kept, sizeof kept, "The short file is kept as it is.");
  }
  char message[6144];
  std::snprintf(message, sizeof message,
                "The battery save %s holds %ld bytes, fewer than the game's battery RAM of %ld (a copy cut off, or "
                "a save of another program?). %s %s",
                shown, length, (long)g_sram_size, what, kept);
  host_report_breadcrumb("battery save short: %s (%ld of %ld bytes); playing %s", path, length, (long)g_sram_size,
                         autosave_played() ? "the autosave"
                         : played_path[0]  ? played_path
                                           : "an empty battery save");
  halvex_message_box("Battery save is short", message, true);
  snes_osd_push_notice(autosave_played()                        ? "Battery save is short. Resumed the autosave"
                       : std::strcmp(played_path, path) == 0 ? "Battery save is short. Playing what it holds"
                       : played_path[0]                      ? "Battery save is short. Playing its backup"
                                                             : "Battery save is short. Starting empty",
                       6000, kOsdNoticeSaves);
}

// A battery save longer than battery RAM (another program's layout, a header
// in front of the save): the game reads its first bytes, and the file is
// kept whole rather than rotated into the backup. A notice and a line: the
// game plays, and nothing is lost.
void HostWarnIfBatterySaveLong(void) {
  const long length = RtlSramLongLength();
  if (length < 0 || !g_sram_size) return;
  char path[kSlotPathSize], kept[kSlotPathSize];
  RtlSramFilePath(path, sizeof path);
  std::string line = std::string(path) + " holds " + std::to_string(length) + " bytes, more than battery RAM's " +
                     std::to_string((long)g_sram_size) + ": the game reads its first " +
                     std::to_string((long)g_sram_size);
  std::vector<std::string> notices = {"Battery save is longer than battery RAM"};
  KeptApartHow how = kKeptApartNot;
  if (!battery_save_loss_announced() && RtlSramKeptApartAs(kept, sizeof kept, &how) && how == kKeptApartNoName) {
    const std::string backup = RtlSramBackupOf(RtlSramName()).text();
    line += std::string(", and the whole file moves to the backup ") + backup +
            ", which the next save replaces, when this session's battery save is written: every name to keep it "
            "apart under is taken (" + file_name_of(kept) + " to " + file_name_of(kept) + "-99)";
    notices.push_back(backup_replaced_next(backup));
  } else if (how != kKeptApartNot) {
    line += std::string(", and the whole file is kept as ") + kept +
            (how == kKeptApartAlready ? ", which holds it already" : " when this session's battery save is written");
    notices.push_back("Kept whole as " + file_name_of(kept));
  } else {
    line += ", and the file stays as it is";
  }
  host_report_breadcrumb_whole("saves", line.c_str());
  push_notices(notices);
}

// Nothing stands in the way, and nothing is to be done: the line and a
// notice say that the backup the player keeps is kept.
void HostWarnIfBatteryBackupKept(void) {
  char backup[1024], shown[1024];
  bool read_only = false;
  if (battery_save_loss_announced() || !RtlSramBackupKept(backup, sizeof backup, &read_only)) return;
  message_box_path(backup, shown, sizeof shown);
  host_report_breadcrumb("battery save backup %s is %s: kept as it is; the battery save is replaced without a backup",
                         shown, read_only ? "read-only" : "another user's");
  snes_osd_push_notice(read_only ? "Old battery backup is read-only: kept as it is"
                                 : "Old battery backup is another user's: kept as it is",
                       4000, kOsdNoticeSaves);
}

// The older name's file put in place while the start read it for the
// migration: kept as it is, as any save replaced meanwhile is, and said on
// screen as those are; its line before says which was migrated.
void HostWarnIfOlderSaveReplaced(void) {
  const char *older = RtlOlderSramReplaced();
  if (!*older) return;
  const std::string text = file_name_of(older) + " was replaced while the game read it: kept as it is";
  host_report_breadcrumb_whole("on screen", text.c_str());
  snes_osd_push_notice(text.c_str(), 6000, kOsdNoticeSaves);
}

// The log's "on screen" line is what the screen shows: why the save was
// kept apart is on the sweep's own line before it.
void HostWarnIfUnfinishedSaveKept(void) {
  char kept[kSlotPathSize];
  if (!RtlSramUnfinishedKeptAs(kept, sizeof kept)) return;
  const char *name = std::strrchr(kept, '/');
  const std::string text = std::string("Unfinished battery save kept as ") + (name ? name + 1 : kept);
  host_report_breadcrumb_whole("on screen", text.c_str());
  snes_osd_push_notice(text.c_str(), 6000, kOsdNoticeSaves);
}

namespace {

// The autosave resumed over a whole battery save that is not the RAM it
// carries: what becomes of that battery save, and how to play it instead.
void say_battery_save_resumed_over(const char *battery, const char *autosave, std::string *line,
                                   std::vector<std::string> *notices) {
  *line = std::string(autosave) + " is resumed: it holds later progress than " + battery +
          ", the battery save its session started from";
  notices->push_back("Resumed the autosave: more progress than the battery save");
  char kept[kSlotPathSize];
  if (RtlSessionObstaclesSaid() & (kObstacleSavesFolder | kObstacleBatteryUnread | kObstacleBatteryPlace)) {
    // Said before play: the battery save is not written, and stays.
    *line += std::string(", which stays as it is (to play it as it is, start once with Autosave = 0, or move ") +
             autosave + " out of the saves folder)";
  } else if (KeptApartHow how = kKeptApartNot;
             RtlSramKeptApartAs(kept, sizeof kept, &how) && how == kKeptApartNoName) {
    const std::string backup = RtlSramBackupOf(RtlSramName()).text();
    *line += std::string(", which this session's end moves to its backup ") + backup +
             ", which the next save replaces: every name to keep it apart under is taken (" + file_name_of(kept) +
             " to " + file_name_of(kept) + "-99)";
    notices->push_back(backup_replaced_next(backup));
  } else if (how != kKeptApartNot) {
    *line += (how == kKeptApartAlready ? std::string("; that one is kept as ") + kept + " already"
                                       : std::string("; this session's end keeps that one as ") + kept) +
             " (to play it instead after this session, copy " + kept + " over " + battery +
             ", then start once with Autosave = 0, or with " + autosave + " moved out of the saves folder)";
    notices->push_back("Battery save kept as " + file_name_of(kept));
  } else {
    *line += std::string(", which this session's end moves to its backup ") + RtlSramBackupOf(RtlSramName()).text();
  }
}

// The autosave the start did not play, and where the session's autosave
// keeps it; how to resume it, after the session, when it was passed over.
// Where every name to keep it under is taken, it stays as it is, and the
// session's autosave is not written over it: said now, so that the end,
// which keeps it so, has no news.
std::string autosave_kept_aside(const char *battery, const char *autosave, bool passed_over,
                                std::vector<std::string> *notices) {
  const SaveName name = RtlSlotName(kAutosaveSlot);
  const KeptApart aside = RtlAutosaveSetAside(name);
  if (aside.how == kKeptApartNot) return "";
  const std::string end = platform_save_end(name);
  const std::string kept = end + aside.suffix;
  if (aside.how == kKeptApartNoName) {
    notices->push_back("Autosave kept as it is: this session's is not saved");
    const std::string why = "every name to keep it apart under is taken (" + file_name_of(kept) + " to " +
                            file_name_of(kept) + "-99), so it is kept as it is";
    say_obstacle(kObstacleAutosaveKeptApart, (end + ": " + why).c_str());
    return ", and the file stays as it is: " + why + ", and this session's autosave is not written over it (move " +
           "the files kept apart beside it out of the saves folder so that the next session's autosave can be " +
           "written)";
  }
  notices->push_back("Autosave kept as " + file_name_of(kept));
  std::string words = aside.how == kKeptApartAlready
                          ? ", and the file is kept as " + kept + " already"
                          : ", and the file is kept as " + kept + " when this session's autosave is written";
  if (passed_over)
    words += std::string(" (to resume it instead after this session, move ") + battery + " and " + autosave +
             " out of the saves folder, then rename " + kept + " to " + file_name_of(autosave) + ")";
  return words;
}

}  // namespace

void HostSayWhereTheSessionStarts(void) {
  char battery[kSlotPathSize], autosave[kSlotPathSize];
  if (!RtlSramFilePath(battery, sizeof battery)) battery[0] = 0;
  if (!RtlSaveSlotPath(kAutosaveSlot, autosave, sizeof autosave)) autosave[0] = 0;
  std::string line;
  std::vector<std::string> notices;
  switch (RtlAutosaveStarted()) {
    case kAutosaveResumed:
      if (!RtlAutosaveResumedOverOtherBatteryRam()) return;
      say_battery_save_resumed_over(battery, autosave, &line, &notices);
      break;
    case kAutosaveBatterySaveOther:
      notices.push_back("Playing the battery save: the autosave was made with another");
      line = std::string(battery) + " is not the battery save " + autosave +
             " goes with: one of the two was put there after the other was written; the game starts from " +
             battery + ", and the autosave is not resumed" + autosave_kept_aside(battery, autosave, true, &notices);
      break;
    case kAutosaveEarlierBuildsElsewhere:
      notices.push_back("Playing the battery save, not an earlier version's autosave");
      line = std::string(autosave) + ", an earlier build's autosave, does not carry the battery RAM " + battery +
             " holds; the game starts from " + battery + ", and the autosave is not resumed" +
             autosave_kept_aside(battery, autosave, true, &notices);
      break;
    case kAutosaveRefused:
      notices.push_back(std::string("Autosave not loaded: ") + RtlSnapshotLastRefusalBrief());
      line = std::string(autosave) + " cannot be loaded (" + RtlSnapshotLastError() +
             "); the game starts from the battery save" + autosave_kept_aside(battery, autosave, false, &notices);
      break;
    case kAutosaveNotAsked:
    // Said in the box before play (HostWarnIfAutosaveNotWritten).
    case kAutosaveOthersFile: return;
  }
  host_report_breadcrumb_whole("saves", line.c_str());
  push_notices(notices);
}

// Start-up could not write beside the program and keeps the settings and
// saves in the working directory: while the program's folder holds saves of
// this ROM that are not played here, the player would otherwise meet an
// empty game, or one of a session here, with no word why. What the player
// can do is copy those saves here, so that is the remedy named, with the
// folders it takes: the one that holds them (the program's saves folder,
// or this ROM's folder inside it) and the one this run saves in. As with
// another ROM's saves kept apart, the box comes the first time (this run's
// saves folder is new to it: made, or taken for this ROM, by this start),
// and a notice on later starts, until they are copied (program_saves.h
// says when they are). A saves folder there of another ROM's, or one
// without this ROM's saves, is nothing this ROM misses.
void HostWarnIfSavesAwayFromProgram(bool saves_new) {
  char exe_dir[1024], exe_saves[1024], cwd[kPlatformPathCapacity];
  std::error_code ec;
  if (!halvex_exe_dir_path("", exe_dir, sizeof exe_dir) || !halvex_exe_dir_path("saves", exe_saves, sizeof exe_saves) ||
      !std::filesystem::is_directory(exe_saves, ec) || !getcwd(cwd, sizeof cwd) ||
      std::filesystem::equivalent(exe_dir, cwd, ec))
    return;
  ProgramSaves found;
  if (!HostFindProgramSaves(exe_saves, &found) || found.played) return;
  char program[kPlatformPathCapacity], here[kPlatformPathCapacity], saves[kPlatformPathCapacity],
      saves_here[kPlatformPathCapacity];
  message_box_path(exe_dir, program, sizeof program);
  message_box_path(cwd, here, sizeof here);
  message_box_path(found.folder, saves, sizeof saves);
  message_box_path(RtlSaveRoot(), saves_here, sizeof saves_here);
  const std::string game = g_host.game && g_host.game->display_name ? g_host.game->display_name : "The game";
  // A copy replaces the saves here of the same names: said where there are
  // some, so that a session played here is not lost unawares.
  const std::string remedy =
      found.saves_here ? "To play on from them instead of the saves in " + std::string(saves_here) +
                             ", close the game, copy the files in " + saves + " into " + saves_here +
                             " (those of the same names there are replaced) and start it again."
                       : "To play on from them, close the game, copy the files in " + std::string(saves) + " into " +
                             saves_here + " and start it again.";
  const std::string message = game + " cannot write in its own folder " + program +
                              ", so it keeps its settings and saves in " + here + ", and the saves in " + saves +
                              " are not played. " + remedy;
  host_report_breadcrumb("saves kept in %s, not beside the program in %s", here, program);
  if (saves_new) {
    halvex_message_box("Saves kept in the current folder", message.c_str(), true);
  } else {
    std::fprintf(stderr, "[saves] %s\n", message.c_str());
    snes_osd_push_notice("Saves kept in the current folder, not beside the program", 6000, kOsdNoticeSaves);
  }
}

// The session's last saves failed: the player is told before the process
// ends, and the exit code says so too.
void HostReportLostSave(void) {
  const std::string message = HostLostSaveMessage();
  host_report_breadcrumb("exit: the session's save could not be written");
  halvex_message_box(kHostLostSaveTitle, message.c_str(), true);
}
